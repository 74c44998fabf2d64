// Writes the program's short sounds as 16-bit mono PCM WAV files, synthesized from tones,
// so the installation carries sounds of its own: SoundGen OUTDIR NAME...
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

enum class Wave { Sine, Square };

struct Tone {
    double start;    // seconds
    double length;   // seconds
    double freq;     // Hz at the start
    double freqEnd;  // Hz at the end (a glide), 0 = constant
    double volume;   // 0..1
    double decay;    // exponential decay per second, 0 = flat
    Wave wave;
};

struct Sound {
    const char* name;
    std::vector<Tone> tones;
};

// Each sound says what happened without words: a blip for every scan, a rising chime for
// success, a low buzz for a refusal, a fanfare for an award, a ding-dong for the hold shelf,
// a falling pair of tones for an overdue book.
const std::vector<Sound>& sounds() {
    static const std::vector<Sound> list = {
        {"pui.wav", {{0.0, 0.09, 1500, 2100, 0.5, 12, Wave::Sine}}},
        {"pikoon2.wav", {{0.0, 0.10, 1318.5, 0, 0.5, 4, Wave::Sine}, {0.10, 0.45, 1760, 0, 0.5, 7, Wave::Sine}}},
        {"buuu.wav", {{0.0, 0.55, 155, 0, 0.35, 1, Wave::Square}}},
        {"sa.wav",
         {{0.00, 0.14, 523.3, 0, 0.45, 3, Wave::Sine},
          {0.14, 0.14, 659.3, 0, 0.45, 3, Wave::Sine},
          {0.28, 0.14, 784.0, 0, 0.45, 3, Wave::Sine},
          {0.42, 0.60, 1046.5, 0, 0.5, 3, Wave::Sine}}},
        {"sb.wav", {{0.0, 0.40, 659.3, 0, 0.5, 4, Wave::Sine}, {0.40, 0.65, 523.3, 0, 0.5, 3, Wave::Sine}}},
        {"sc.wav", {{0.0, 0.22, 880, 0, 0.4, 2, Wave::Square}, {0.28, 0.35, 622.3, 0, 0.4, 2, Wave::Square}}},
    };
    return list;
}

std::vector<int16_t> render(const Sound& s) {
    double end = 0;
    for (const Tone& t : s.tones) end = std::max(end, t.start + t.length);
    std::vector<double> mix(static_cast<size_t>(end * kRate) + 1, 0.0);
    for (const Tone& t : s.tones) {
        const size_t first = static_cast<size_t>(t.start * kRate);
        const size_t count = static_cast<size_t>(t.length * kRate);
        double phase = 0;
        for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
            const double x = double(i) / kRate;
            const double f = t.freqEnd > 0 ? t.freq + (t.freqEnd - t.freq) * x / t.length : t.freq;
            phase += 2 * kPi * f / kRate;
            double v = std::sin(phase);
            if (t.wave == Wave::Square) v = (v >= 0 ? 0.6 : -0.6) + 0.4 * v;  // softened square
            // 5 ms fade in and out, so no tone starts or stops with a click.
            const double fade = std::min({1.0, x / 0.005, (t.length - x) / 0.005});
            mix[first + i] += v * t.volume * std::exp(-t.decay * x) * std::max(0.0, fade);
        }
    }
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32000));
    return out;
}

void put32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool write(const std::string& path, const std::vector<int16_t>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t data = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, 1);  // mono
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, data);
    for (int16_t s : samples) put16(f, uint16_t(s));
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: SoundGen OUTDIR NAME...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const Sound* found = nullptr;
        for (const Sound& s : sounds())
            if (std::strcmp(s.name, argv[i]) == 0) found = &s;
        if (!found) {
            std::fprintf(stderr, "SoundGen: no sound named %s\n", argv[i]);
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + found->name;
        if (!write(path, render(*found))) {
            std::fprintf(stderr, "SoundGen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
