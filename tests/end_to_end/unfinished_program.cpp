// A test program that ends before it finishes, on purpose, as its argument says: "fault" by an access no handler
// takes, "quit" by leaving at once with status 0; so that the harness is shown to fail a run that ended so.
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "quit") == 0)
        std::_Exit(0);
    if (argc > 1 && std::strcmp(argv[1], "fault") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return 0;
}
