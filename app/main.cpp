#include <cstdio>

int main() {
    std::puts("verdanta: the meadow is not built yet; the image library is.");
    return 0;
}
