// Runs kept fuzz inputs through their harnesses without libFuzzer, so that any
// compiler's test suite replays them: replay HARNESS DIR [HARNESS DIR]...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s reply_path|bench_request DIR [...]\n", argv[0]);
        return 2;
    }
    for (int a = 1; a + 1 < argc; a += 2) {
        const std::string name = argv[a];
        auto* harness = name == "reply_path" ? &qm7rt::fuzz::replyPath
                        : name == "bench_request" ? &qm7rt::fuzz::benchRequest
                                                  : nullptr;
        if (!harness) {
            std::fprintf(stderr, "unknown harness %s\n", name.c_str());
            return 2;
        }
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(argv[a + 1]))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[a + 1]);
            return 1;
        }
        for (const auto& f : files) {
            // Named first, so that a broken invariant says which input broke it.
            std::fprintf(stderr, "%s: %s\n", name.c_str(), f.filename().string().c_str());
            std::ifstream in(f, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            harness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
        std::printf("%s: %zu inputs replayed\n", name.c_str(), files.size());
    }
    return 0;
}
