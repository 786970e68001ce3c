// The meadow: blade field, motion, drawing, letter slots and the small
// geometry toolkit. Everything lives in fixed global arrays so that a frame
// allocates nothing.
#pragma once

#include <GL/gl.h>

#include <string>
#include <vector>

#include "verdanta/image_basic.hpp"

// --- blade field ------------------------------------------------------------
inline constexpr int bladeCount = 10000;

extern int randomX[bladeCount];
extern int rows[bladeCount];
extern int randomHeight[bladeCount];
extern float randomWindVelocity[bladeCount];
extern float tt[bladeCount];
extern float pixel[bladeCount];
extern float t[bladeCount];
extern float sway[bladeCount];
extern float angle[bladeCount];
extern float distance[bladeCount];

extern int windowW, windowH;
extern float mouseX, mouseY, pmouseX, pmouseY;
extern bool bladeReset;

// Sets the GL state and seeds the field for a window of width x height
// pixels, or for the whole screen when either is 0.
void init(int width = 0, int height = 0);

// --- motion and drawing -----------------------------------------------------
void drawField(float rootX, float rootY, int blade);
void drawBlade(float tipX, float upperX, float lowerX, float rootX, int blade, int tint);

// --- letter pictures ---------------------------------------------------------
extern image_basic textImage[3];
extern int tCount;
extern bool startup;
extern int initCount;
extern char alphabet[66];
extern char grassKey;
extern float textImageWidth, textImageHeight;
// Set once the meadow has told the user where to start it (see startupStep),
// or when there is nothing to tell: --letters named the folder.
extern bool letterHintGiven;

// The folder the pictures are read from, ending in '/', or empty for the
// working directory.
extern std::string letterFolder;
// Sets letterFolder before the first load: to `given` (--letters) when it is
// not empty, with no hint to come; else to the meadow's own pictures
// (installed beside the program, or the build's) when the working directory
// holds none of the 27 and they are found, saying so in one line on standard
// output; else to the working directory.
void chooseLetterFolder(const std::string& given);
// Samples the current slot's picture for a blade in that slot's third.
void letterSample(float rootX, float rootY, int blade);
// One frame's step of the sequence that loads a, b and c at start. The first
// start-up picture that is missing from the working directory also earns one
// line on standard error that says where to start the meadow.
void startupStep();

// --- command line --------------------------------------------------------------
// What the command line asks for. Reading it opens no display.
struct meadowOptions {
    enum class action { run, help, version, refuse };
    action what = action::run;
    std::string problem;                 // refuse: what is wrong, one line
    std::string letters;                 // --letters DIR, an existing folder; empty if not given
    int windowWidth = 0;                 // --window WxH, each 1 to 32767;
    int windowHeight = 0;                // 0 x 0: full screen
    std::vector<std::string> glutArgs;   // the program's name, then GLUT's own options as given
};
// The usage line's text after "usage: ".
extern const char meadowSynopsis[];
// Reads argv[1..argc-1]: --help/-h and --version end the reading; --letters
// and --window take one value each, once; GLUT's options (-display NAME,
// -geometry WxH+X+Y, -direct, -indirect, -iconic, -gldebug, -sync) go to
// glutArgs; anything else refuses the command line.
meadowOptions parseOptions(int argc, const char* const* argv);
// --help's text (also the manual page's source) and --version's.
std::string helpText();
std::string versionText();

// --- GLUT callbacks ------------------------------------------------------------
void displayFunc();
void reshapeFunc(int width, int height);
void mouseDownFunc(int button, int state, int x, int y);
void mouseDragFunc(int x, int y);
void mouseMoveFunc(int x, int y);
void keyboardFunc(unsigned char key, int x, int y);
void arrowKeyFunc(int key, int x, int y);

// --- geometry toolkit ------------------------------------------------------------
class Vec2d {
public:
    float x = 0, y = 0;

    Vec2d() = default;
    Vec2d(float x_, float y_) : x(x_), y(y_) {}

    Vec2d operator+(Vec2d o) const { return {x + o.x, y + o.y}; }
    Vec2d operator-(Vec2d o) const { return {x - o.x, y - o.y}; }
    Vec2d operator*(float f) const { return {f * x, f * y}; }
    Vec2d operator/(float f) const { return {x / f, y / f}; }

    float length() const;
    void normalize();
    void print() const;

    // These three ignore the object they are called on.
    Vec2d t(Vec2d a, Vec2d b, float f) const;
    Vec2d LERP(Vec2d a, Vec2d b, float f) const;
    Vec2d ellipsePoints(int centreX, int centreY, float radiusX, float radiusY, int i, int n) const;
};

// A polyline that grows one point at a time and draws as one GL primitive.
class shape {
public:
    int pointCount = 0;
    Vec2d* points = nullptr;
    GLenum primitive = GL_LINE_STRIP;

    shape() = default;
    shape(const shape& other);
    shape& operator=(const shape& other);
    shape(shape&& other) noexcept;
    shape& operator=(shape&& other) noexcept;
    ~shape();

    // Throws std::bad_alloc, leaving the shape as it was, when it cannot grow.
    void addPoint(Vec2d p);
    void draw() const;
};

float radians(float degrees);
float dist(float x1, float y1, float x2, float y2);
float constrain(float value, float low, float high);
Vec2d LERP(Vec2d a, Vec2d b, float f);
float min(float a, float b);
float max(float a, float b);
Vec2d ellipsePoints(int centreX, int centreY, float radiusX, float radiusY, int i, int n);
void drawBezier(Vec2d p0, Vec2d p1, Vec2d p2, Vec2d p3);

// float -> int truncation toward zero that stays defined for any input:
// NaN gives 0, values beyond the int range give the nearest int bound.
int truncateToInt(float value);
