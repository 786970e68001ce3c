// Where a page cannot do what a desktop window does, the meadow's GLUT calls
// do what a visitor expects instead. Linked with --js-library; these replace
// the GLUT layer's own versions.
mergeInto(LibraryManager.library, {
  // The desktop asks for size 0 x 0 (keep the default) and then goes full
  // screen. The page has already sized the canvas to its window, and that
  // window is the meadow's screen: keep it.
  glutInitWindowSize: function(width, height) {},
  // Real full screen needs a visitor's gesture; the canvas already fills the
  // window, and the browser's own full-screen key enlarges it.
  glutFullScreen: function() {},
});
