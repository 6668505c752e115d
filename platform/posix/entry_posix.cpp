#include <string>
#include <vector>

#include "platform/entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return program_main(args);
}
