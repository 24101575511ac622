// Replays kept inputs through a fuzz target's function without the fuzzer, in every test run:
// the findings that were mended and a seed set per target. Each input must simply come back
// (no crash, no hang, no sanitizer report under ./test.sh --sanitize).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The inputs of this target: its kept files, and the test data it was seeded from with each
// leading byte the target reads (the handler, the frame and format switches).
std::vector<std::vector<uint8_t>> Inputs() {
    std::vector<std::vector<uint8_t>> inputs;
    const fs::path data(QUORVIX_TEST_DATA_DIR);
    const fs::path kept = data / "fuzz" / QUORVIX_FUZZ_TARGET;
    if (fs::is_directory(kept))
        for (const auto& entry : fs::directory_iterator(kept))
            if (entry.is_regular_file() && entry.path().extension() != ".md") inputs.push_back(ReadAll(entry.path()));
    const std::string seeds = QUORVIX_FUZZ_SEEDS;
    if (seeds.empty()) return inputs;
    for (const auto& entry : fs::recursive_directory_iterator(data / seeds)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        const std::vector<uint8_t> bytes = ReadAll(entry.path());
        for (uint8_t lead : {0, 3, 7, 10}) {
            std::vector<uint8_t> input{lead};
            input.insert(input.end(), bytes.begin(), bytes.end());
            inputs.push_back(std::move(input));
        }
    }
    return inputs;
}

}  // namespace

TEST(QUORVIX_FUZZ_SUITE, EveryKeptInputComesBack) {
    const auto inputs = Inputs();
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    // Short inputs: empty, one byte, every handler byte alone.
    for (int lead = 0; lead < 16; ++lead) {
        const uint8_t byte = uint8_t(lead);
        EXPECT_EQ(LLVMFuzzerTestOneInput(&byte, 1), 0);
    }
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}
