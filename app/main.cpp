// The meadow program: a full-screen GLUT window of grass in the wind.
#include <GL/freeglut.h>

#include "meadow.hpp"

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(windowW, windowH);  // both 0 yet: GLUT keeps its default size
    glutCreateWindow("Verdanta");
    glutDisplayFunc(displayFunc);
    glutReshapeFunc(reshapeFunc);
    glutMouseFunc(mouseDownFunc);
    glutMotionFunc(mouseDragFunc);
    glutPassiveMotionFunc(mouseMoveFunc);
    glutKeyboardFunc(keyboardFunc);
    glutSpecialFunc(arrowKeyFunc);
    glutSetCursor(GLUT_CURSOR_INFO);
    init();
    glutFullScreen();
    glutMainLoop();
    return 0;
}
