// Where a page cannot do what a desktop window does, the meadow's GLUT calls
// do what a visitor expects instead. Linked with --js-library; these replace
// the GLUT layer's own versions.
mergeInto(LibraryManager.library, {
  // The desktop asks for size 0 x 0 (keep the default) and then goes full
  // screen. The page has already sized the canvas to its window, and that
  // window is the meadow's screen: keep it.
  glutInitWindowSize__deps: ['$pointerAtEvent', '$keyAsTyped'],
  glutInitWindowSize: function(width, height) {},
  // Real full screen needs a visitor's gesture; the canvas already fills the
  // window, and the browser's own full-screen key enlarges it.
  glutFullScreen: function() {},

  // The GLUT layer hands the motion callbacks the pointer's position before
  // the event rather than the one the event reports, so the meadow would
  // always feel the pointer one move late. This handler, installed before
  // glutInit registers it, reports where the pointer is.
  $pointerAtEvent__deps: ['$GLUT', '$Browser'],
  $pointerAtEvent__postset: 'GLUT.onMousemove = pointerAtEvent;',
  $pointerAtEvent: function(event) {
    var lastX = Browser.mouseX, lastY = Browser.mouseY;
    Browser.calculateMouseEvent(event);
    if (Browser.mouseX == lastX && Browser.mouseY == lastY) return;
    if (GLUT.buttons == 0 && event.target == Module["canvas"] && GLUT.passiveMotionFunc) {
      event.preventDefault();
      GLUT.saveModifiers(event);
      {{{ makeDynCall('vii', 'GLUT.passiveMotionFunc') }}}(Browser.mouseX, Browser.mouseY);
    } else if (GLUT.buttons != 0 && GLUT.motionFunc) {
      event.preventDefault();
      GLUT.saveModifiers(event);
      {{{ makeDynCall('vii', 'GLUT.motionFunc') }}}(Browser.mouseX, Browser.mouseY);
    }
  },

  // The GLUT layer makes a letter key's character from the key's code and
  // Shift alone, so with Caps Lock on, a gave 'a' where the desktop's GLUT
  // gives 'A' (and Shift with Caps Lock gives 'a' there). The character that
  // the browser typed has Caps Lock, Shift and the keyboard's layout in it,
  // as the desktop's has: keys that make one ASCII character give that one;
  // the others (Enter, Escape, Tab ...) and shortcuts stay as the layer
  // makes them.
  $keyAsTyped__deps: ['$GLUT'],
  $keyAsTyped__postset: 'GLUT.keyFromCode = GLUT.getASCIIKey; GLUT.getASCIIKey = keyAsTyped;',
  $keyAsTyped: function(event) {
    var key = GLUT.keyFromCode(event);
    if (key === null) return null;
    var typed = event['key'];
    if (typed.length == 1 && typed.charCodeAt(0) >= 32 && typed.charCodeAt(0) < 127) return typed.charCodeAt(0);
    return key;
  },
});
