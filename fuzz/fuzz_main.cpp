// Plain driver for the fuzz targets when libFuzzer is not in use (GCC, or
// clang without -DKV9TM_LIBFUZZER=ON). It feeds LLVMFuzzerTestOneInput:
//
//   <target> [--random N SEED] [files or directories...]
//
// Every file named, and every file inside a directory named, runs once.
// With --random, N more inputs follow from a generator seeded with SEED: some
// are plain random bytes, most are the named files with a few random edits,
// so the deeper paths that only well-formed input reaches get exercised too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// A target may print what its inputs reached once the run is over.
extern "C" __attribute__((weak)) void kv9tm_fuzz_summary(long inputs);

namespace {

using Bytes = std::vector<std::uint8_t>;

bool read_file(const std::filesystem::path& path, Bytes& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Bytes that often decide a parser's path: separators, brackets, quotes,
// digits, extremes.
constexpr std::uint8_t kInteresting[] = {0,   1,    0x7f, 0x80, 0xff, '\n', '\r', '\t', ' ', '=', '[', ']', ';',
                                         '"', '\\', '0',  '9',  '-',  '.',  ',',  ':',  '{', '}', '#', '%', 'x'};

std::uint8_t pick_byte(std::mt19937& rng) {
    if (rng() % 2) return static_cast<std::uint8_t>(rng());
    return kInteresting[rng() % sizeof kInteresting];
}

void mutate(Bytes& b, std::mt19937& rng, const std::vector<Bytes>& seeds) {
    const unsigned edits = 1 + rng() % 8;
    for (unsigned e = 0; e < edits; ++e) {
        switch (rng() % 7) {
            case 0:  // overwrite
                if (!b.empty()) b[rng() % b.size()] = pick_byte(rng);
                break;
            case 1:  // flip a bit
                if (!b.empty()) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 2:  // insert
                b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), pick_byte(rng));
                break;
            case 3:  // erase a run
                if (!b.empty()) {
                    const std::size_t at = rng() % b.size();
                    const std::size_t n = std::min<std::size_t>(1 + rng() % 16, b.size() - at);
                    b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                }
                break;
            case 4:  // truncate
                b.resize(b.empty() ? 0 : rng() % b.size());
                break;
            case 5:  // duplicate a run
                if (!b.empty() && b.size() < 65536) {
                    const std::size_t at = rng() % b.size();
                    const std::size_t n = std::min<std::size_t>(1 + rng() % 64, b.size() - at);
                    const Bytes run(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                    b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), run.begin(), run.end());
                }
                break;
            default:  // splice in part of another seed
                if (!seeds.empty()) {
                    const Bytes& other = seeds[rng() % seeds.size()];
                    if (!other.empty()) {
                        const std::size_t at = rng() % other.size();
                        const std::size_t n = std::min<std::size_t>(1 + rng() % 64, other.size() - at);
                        b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)),
                                 other.begin() + static_cast<long>(at), other.begin() + static_cast<long>(at + n));
                    }
                }
                break;
        }
    }
}

void run(const Bytes& b) {
    // A copy of exactly the input's size, so reads past the end are caught.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[b.empty() ? 1 : b.size()]);
    if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
    LLVMFuzzerTestOneInput(exact.get(), b.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long random_runs = 0;
    unsigned seed = 1;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--random") == 0) {
            if (i + 2 >= argc) {
                std::fprintf(stderr, "usage: %s [--random N SEED] [files or directories...]\n", argv[0]);
                return 2;
            }
            random_runs = std::atol(argv[i + 1]);
            seed = static_cast<unsigned>(std::strtoul(argv[i + 2], nullptr, 10));
            i += 2;
            continue;
        }
        const std::filesystem::path path(argv[i]);
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // The same order on every machine, so a failing run repeats.
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(path);
        }
        for (const auto& f : files) {
            Bytes b;
            if (!read_file(f, b)) {
                std::fprintf(stderr, "%s: cannot read %s\n", argv[0], f.c_str());
                return 2;
            }
            run(b);
            seeds.push_back(std::move(b));
        }
    }
    std::mt19937 rng(seed);
    Bytes input;
    for (long n = 0; n < random_runs; ++n) {
        if (seeds.empty() || rng() % 4 == 0) {
            input.resize(rng() % 300);
            for (auto& b : input)
                b = static_cast<std::uint8_t>(rng());
        } else {
            input = seeds[rng() % seeds.size()];
            mutate(input, rng, seeds);
        }
        run(input);
    }
    if (kv9tm_fuzz_summary) kv9tm_fuzz_summary(static_cast<long>(seeds.size()) + random_runs);
    return 0;
}
