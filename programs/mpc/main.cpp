// mpc: the preview player (not built yet).
#include <cstdio>

int main()
{
    std::fprintf(stderr, "mpc: the preview player is not available yet\n");
    return 1;
}
