// The meadow program: a full-screen GLUT window of grass in the wind.
#include <GL/freeglut.h>

#include <iostream>
#include <vector>

#include "meadow.hpp"

int main(int argc, char** argv) {
    // The command line is settled before GLUT opens the display, so --help
    // and mistakes need none.
    const meadowOptions options = parseOptions(argc, argv);
    switch (options.what) {
        case meadowOptions::action::help: std::cout << helpText() << std::flush; return 0;
        case meadowOptions::action::version: std::cout << versionText() << std::flush; return 0;
        case meadowOptions::action::refuse:
            std::cerr << "verdanta: " << options.problem << "; usage: " << meadowSynopsis << std::endl;
            return 2;
        case meadowOptions::action::run: break;
    }
    chooseLetterFolder(options.letters);

    std::vector<char*> glutArgv;
    for (const std::string& a : options.glutArgs) glutArgv.push_back(const_cast<char*>(a.c_str()));
    glutArgv.push_back(nullptr);
    int glutArgc = static_cast<int>(options.glutArgs.size());
    glutInit(&glutArgc, glutArgv.data());
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    // Full screen: both 0 yet, so GLUT keeps its default size until glutFullScreen.
    const bool windowed = options.windowWidth > 0;
    glutInitWindowSize(windowed ? options.windowWidth : windowW, windowed ? options.windowHeight : windowH);
    glutCreateWindow("Verdanta");
    glutDisplayFunc(displayFunc);
    glutReshapeFunc(reshapeFunc);
    glutMouseFunc(mouseDownFunc);
    glutMotionFunc(mouseDragFunc);
    glutPassiveMotionFunc(mouseMoveFunc);
    glutKeyboardFunc(keyboardFunc);
    glutSpecialFunc(arrowKeyFunc);
    glutSetCursor(GLUT_CURSOR_INFO);
    init(options.windowWidth, options.windowHeight);
    if (!windowed) glutFullScreen();
    glutMainLoop();
    return 0;
}
