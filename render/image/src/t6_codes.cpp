/*
 * Expands code words written as bit strings into direct look-up tables, so that the decoder finds
 * a code by indexing with the next bits of the stream instead of walking a tree. A code shorter
 * than the index fills a whole range of slots, and its stored length tells the decoder how many
 * bits to consume. The tables are built on first request and then shared, unchanged, by later
 * callers.
 */
#include "t6_codes.h"

#include <array>
#include <cstring>

namespace vmkimage::t6 {

namespace {

// One code word as '0' and '1' characters, first transmitted bit first. Its length matters as much
// as its value, since leading zeros are part of the code.
struct Code {
  int run;
  const char* bits;
};

// Terminating and make-up codes for white runs.
constexpr Code kWhiteCodes[] = {
    {0, "00110101"}, {1, "000111"}, {2, "0111"}, {3, "1000"}, {4, "1011"}, {5, "1100"},
    {6, "1110"}, {7, "1111"}, {8, "10011"}, {9, "10100"}, {10, "00111"}, {11, "01000"},
    {12, "001000"}, {13, "000011"}, {14, "110100"}, {15, "110101"}, {16, "101010"},
    {17, "101011"}, {18, "0100111"}, {19, "0001100"}, {20, "0001000"}, {21, "0010111"},
    {22, "0000011"}, {23, "0000100"}, {24, "0101000"}, {25, "0101011"}, {26, "0010011"},
    {27, "0100100"}, {28, "0011000"}, {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"}, {36, "00010101"},
    {37, "00010110"}, {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"},
    {42, "00101011"}, {43, "00101100"}, {44, "00101101"}, {45, "00000100"}, {46, "00000101"},
    {47, "00001010"}, {48, "00001011"}, {49, "01010010"}, {50, "01010011"}, {51, "01010100"},
    {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"}, {56, "01011001"},
    {57, "01011010"}, {58, "01011011"}, {59, "01001010"}, {60, "01001011"}, {61, "00110010"},
    {62, "00110011"}, {63, "00110100"},
    {64, "11011"}, {128, "10010"}, {192, "010111"}, {256, "0110111"}, {320, "00110110"},
    {384, "00110111"}, {448, "01100100"}, {512, "01100101"}, {576, "01101000"},
    {640, "01100111"}, {704, "011001100"}, {768, "011001101"}, {832, "011010010"},
    {896, "011010011"}, {960, "011010100"}, {1024, "011010101"}, {1088, "011010110"},
    {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"},
    {1664, "011000"}, {1728, "010011011"},
};

// Terminating and make-up codes for black runs.
constexpr Code kBlackCodes[] = {
    {0, "0000110111"}, {1, "010"}, {2, "11"}, {3, "10"}, {4, "011"}, {5, "0011"},
    {6, "0010"}, {7, "00011"}, {8, "000101"}, {9, "000100"}, {10, "0000100"},
    {11, "0000101"}, {12, "0000111"}, {13, "00000100"}, {14, "00000111"},
    {15, "000011000"}, {16, "0000010111"}, {17, "0000011000"}, {18, "0000001000"},
    {19, "00001100111"}, {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"},
    {23, "00000101000"}, {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"},
    {27, "000011001011"}, {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"},
    {31, "000001101001"}, {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"},
    {35, "000011010011"}, {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"},
    {39, "000011010111"}, {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"},
    {43, "000011011011"}, {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"},
    {47, "000001010111"}, {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"},
    {51, "000001010011"}, {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"},
    {55, "000000100111"}, {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"},
    {59, "000000101011"}, {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"}, {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"},
    {512, "0000001101100"}, {576, "0000001101101"}, {640, "0000001001010"},
    {704, "0000001001011"}, {768, "0000001001100"}, {832, "0000001001101"},
    {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"},
    {1280, "0000001010010"}, {1344, "0000001010011"}, {1408, "0000001010100"},
    {1472, "0000001010101"}, {1536, "0000001011010"}, {1600, "0000001011011"},
    {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Make-up codes above 1728, shared by both colours.
constexpr Code kExtendedCodes[] = {
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Fills every table slot whose leading bits equal the code.
template <typename Entry, size_t N>
void place(std::array<Entry, N>& table, int tableBits, const char* bits, Entry entry) {
  // The code must not be longer than tableBits, or the shifts below would be negative. The longest
  // run codes have 13 bits, which is why kRunBits is 13.
  int length = static_cast<int>(std::strlen(bits));
  uint32_t value = 0;
  for (int i = 0; i < length; ++i) value = (value << 1) | (bits[i] == '1' ? 1u : 0u);
  // The code goes to the top of the index and the bits below it are free. White run 2, "0111", has
  // value 7 and length 4: in a 13-bit table first is 7 << 9 = 3584 and count is 512, so slots 3584
  // to 4095 hold it.
  uint32_t first = value << (tableBits - length);
  uint32_t count = 1u << (tableBits - length);
  for (uint32_t i = 0; i < count; ++i) table[first + i] = entry;
}

using RunTable = std::array<RunEntry, 1u << kRunBits>;

// Makes the table for one colour from its own codes plus the shared extended ones. No code is the
// start of another, so the ranges don't overlap and the order of filling does not matter.
RunTable buildRuns(const Code* codes, size_t count) {
  RunTable table;
  // Slots that no code claims keep run -1, which the decoder takes as a fault once it has 13 real
  // bits. The all-zero index is one of them.
  table.fill(RunEntry{-1, 0});
  for (size_t i = 0; i < count; ++i)
    place(table, kRunBits, codes[i].bits,
          RunEntry{static_cast<int16_t>(codes[i].run),
                   static_cast<uint8_t>(std::strlen(codes[i].bits))});
  // These codes start with seven zeros, while the colour tables' own codes have at most six, so
  // they cannot collide. A run longer than 2560 repeats make-up codes, and a run of exactly 64
  // still needs the terminating code for 0 after its make-up code.
  for (const Code& c : kExtendedCodes)
    place(table, kRunBits, c.bits,
          RunEntry{static_cast<int16_t>(c.run), static_cast<uint8_t>(std::strlen(c.bits))});
  return table;
}

// Ten codes cover 127 of the 128 slots; slot 1, which is 0000001, stays Invalid.
std::array<ModeEntry, 1u << kModeBits> buildModes() {
  std::array<ModeEntry, 1u << kModeBits> table;
  table.fill(ModeEntry{Mode::Invalid, 0, 0});
  // The one-bit code takes the upper half of the table, slots 64 to 127.
  place(table, kModeBits, "1", ModeEntry{Mode::Vertical, 0, 1});
  // A positive offset puts the change to the right of b1, a negative one to the left: with b1 at
  // 40, "011" gives 41 and "010" gives 39.
  place(table, kModeBits, "011", ModeEntry{Mode::Vertical, 1, 3});
  place(table, kModeBits, "010", ModeEntry{Mode::Vertical, -1, 3});
  // The entry covers the mode code alone; the two run lengths that follow are looked up in the run
  // tables.
  place(table, kModeBits, "001", ModeEntry{Mode::Horizontal, 0, 3});
  place(table, kModeBits, "0001", ModeEntry{Mode::Pass, 0, 4});
  place(table, kModeBits, "000011", ModeEntry{Mode::Vertical, 2, 6});
  place(table, kModeBits, "000010", ModeEntry{Mode::Vertical, -2, 6});
  place(table, kModeBits, "0000011", ModeEntry{Mode::Vertical, 3, 7});
  place(table, kModeBits, "0000010", ModeEntry{Mode::Vertical, -3, 7});
  // 0000001 begins the extension codes (uncompressed mode): not accepted.
  place(table, kModeBits, "0000000", ModeEntry{Mode::ZeroPrefix, 0, 7});
  return table;
}

}  // namespace

// The static local is built once, even when threads make the first call together, and the pointer
// stays valid until the program ends. The same holds for the two run tables.
const ModeEntry* modeTable() {
  static const auto table = buildModes();
  return table.data();
}

// A white run of 200 is read from this table in two look-ups, "010111" for 192 and then "10011"
// for 8.
const RunEntry* whiteTable() {
  static const RunTable table = buildRuns(kWhiteCodes, std::size(kWhiteCodes));
  return table.data();
}

// Not interchangeable with the white table: "0111" is white run 2, but here its first three bits
// already give black run 4.
const RunEntry* blackTable() {
  static const RunTable table = buildRuns(kBlackCodes, std::size(kBlackCodes));
  return table.data();
}

}  // namespace vmkimage::t6
