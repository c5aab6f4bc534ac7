// Writes the fuzz seed corpus into the directory given on the command line.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tests/support/SeedFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds DIR" << std::endl;
        return 2;
    }
    for (const auto& seed : jt_test::seedFiles()) {
        const std::string path = std::string(argv[1]) + "/" + seed.first;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.second.data()),
                  static_cast<std::streamsize>(seed.second.size()));
        if (!out) {
            std::cerr << "make_seeds: cannot write " << path << std::endl;
            return 1;
        }
    }
    return 0;
}
