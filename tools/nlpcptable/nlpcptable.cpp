// Writes a C++ source with, for each code page that ICU or glibc iconv
// knows, the Unicode character of every byte. The linguistic library maps
// these characters into its internal alphabet itself.
//
//   nlpcptable OUT.cpp sbcs:850,437,... mbcs:932,...
//
// Single-byte rows: 256 UTF-16 units, 0xFFFE where the byte is undefined.
// Double-byte rows (their single-byte half): 0xFFFF marks a lead byte.
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kUndefined = 0xFFFE;
constexpr uint16_t kLeadByte = 0xFFFF;

std::vector<int> parseList(const std::string& arg, const char* prefix) {
  std::vector<int> out;
  if (arg.rfind(prefix, 0) != 0) return out;
  std::stringstream ss(arg.substr(strlen(prefix)));
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(std::stoi(item));
  return out;
}

// ICU names the Macintosh pages by their Apple names.
std::string macName(int ccsid) {
  switch (ccsid) {
    case 1275: return "macintosh";
    case 1280: return "x-mac-greek";
    case 1281: return "x-mac-turkish";
    case 1282: return "x-mac-centraleurroman";
    case 1283: return "x-mac-cyrillic";
  }
  return {};
}

UConverter* openIcu(int ccsid) {
  // The Windows pages as Windows defines them today (with the euro sign).
  bool windows = ccsid >= 1250 && ccsid <= 1258;
  const std::string names[] = {windows ? "windows-" + std::to_string(ccsid) : "",
                               "ibm-" + std::to_string(ccsid), "cp" + std::to_string(ccsid),
                               macName(ccsid)};
  for (const auto& n : names) {
    if (n.empty()) continue;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(n.c_str(), &err);
    if (U_SUCCESS(err) && c) return c;
    if (c) ucnv_close(c);
  }
  return nullptr;
}

// One byte through ICU: its character, undefined, or a lead byte (the
// converter waits for more input).
uint16_t icuByte(UConverter* c, uint8_t b, bool mbcs) {
  ucnv_reset(c);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  const char in[1] = {static_cast<char>(b)};
  const char* src = in;
  UChar out[4];
  UChar* dst = out;
  ucnv_toUnicode(c, &dst, out + 4, &src, in + 1, nullptr, false, &err);
  if (U_FAILURE(err)) return kUndefined;
  if (dst == out) {
    if (!mbcs) return kUndefined;
    // Nothing out yet: a lead byte when a second byte completes a character.
    for (int t = 0x40; t < 0x100; ++t) {
      ucnv_reset(c);
      err = U_ZERO_ERROR;
      const char two[2] = {static_cast<char>(b), static_cast<char>(t)};
      src = two;
      dst = out;
      ucnv_toUnicode(c, &dst, out + 4, &src, two + 2, nullptr, true, &err);
      if (U_SUCCESS(err) && dst - out == 1) return kLeadByte;
    }
    return kUndefined;
  }
  if (dst - out != 1) return kUndefined;
  return out[0];
}

bool iconvTable(int ccsid, std::vector<uint16_t>& row) {
  const std::string names[] = {"IBM" + std::to_string(ccsid), "CP" + std::to_string(ccsid)};
  for (const auto& n : names) {
    iconv_t cd = iconv_open("UTF-16LE", n.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    for (int b = 0; b < 256; ++b) {
      char in[1] = {static_cast<char>(b)};
      char out[8];
      char* ip = in;
      char* op = out;
      size_t il = 1, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(cd, &ip, &il, &op, &ol);
      if (r == static_cast<size_t>(-1) || op - out != 2)
        row[b] = kUndefined;
      else
        row[b] = static_cast<uint16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
    }
    iconv_close(cd);
    return true;
  }
  return false;
}

// ICU has no 1381: its single-byte half is ASCII from ICU's GB 2312 table,
// and 0x8C-0xFE are its lead bytes.
bool gbRow(std::vector<uint16_t>& row) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open("ibm-1383", &err);
  if (U_FAILURE(err) || !c) {
    if (c) ucnv_close(c);
    return false;
  }
  for (int b = 0; b < 0x80; ++b) row[b] = icuByte(c, static_cast<uint8_t>(b), false);
  ucnv_close(c);
  for (int b = 0; b < 0x20; ++b) row[b] = static_cast<uint16_t>(b);
  row[0x7F] = 0x7F;
  for (int b = 0x8C; b <= 0xFE; ++b) row[b] = kLeadByte;
  return true;
}

bool ebcdicByIcu(UConverter* c) {
  // EBCDIC puts the letter A at 0xC1.
  return icuByte(c, 0xC1, false) == u'A';
}

void writeRow(std::ostream& os, int ccsid, const std::vector<uint16_t>& row) {
  os << "  {" << ccsid << ", {";
  for (int b = 0; b < 256; ++b) {
    if (b % 16 == 0) os << "\n    ";
    char buf[16];
    snprintf(buf, sizeof buf, "0x%04X,", row[b]);
    os << buf;
  }
  os << "}},\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: nlpcptable OUT.cpp sbcs:LIST [mbcs:LIST]\n");
    return 2;
  }
  std::vector<int> sbcs, mbcs;
  for (int i = 2; i < argc; ++i) {
    auto s = parseList(argv[i], "sbcs:");
    sbcs.insert(sbcs.end(), s.begin(), s.end());
    auto m = parseList(argv[i], "mbcs:");
    mbcs.insert(mbcs.end(), m.begin(), m.end());
  }
  std::ostringstream os;
  os << "// Generated by nlpcptable from ICU " << U_ICU_VERSION << " and glibc iconv. Do not edit.\n"
     << "#include \"cptables.h\"\n\nnamespace yvd {\n\nconst CpByteRow kSbcsBytes[] = {\n";
  std::vector<int> missing;
  int sbcsCount = 0, mbcsCount = 0;
  for (int ccsid : sbcs) {
    std::vector<uint16_t> row(256, kUndefined);
    UConverter* c = openIcu(ccsid);
    if (c) {
      bool ebcdic = ebcdicByIcu(c);
      for (int b = 0; b < 256; ++b) row[b] = icuByte(c, static_cast<uint8_t>(b), false);
      // ICU's PC tables swap some controls; the controls stay themselves.
      if (!ebcdic) {
        for (int b = 0; b < 0x20; ++b) row[b] = static_cast<uint16_t>(b);
        row[0x7F] = 0x7F;
      }
      ucnv_close(c);
    } else if (!iconvTable(ccsid, row)) {
      missing.push_back(ccsid);
      continue;
    }
    writeRow(os, ccsid, row);
    ++sbcsCount;
  }
  if (sbcsCount == 0) os << "  {0, {}},\n";
  os << "};\nconst int kSbcsByteCount = " << sbcsCount << ";\n\nconst CpByteRow kMbcsBytes[] = {\n";
  for (int ccsid : mbcs) {
    std::vector<uint16_t> row(256, kUndefined);
    UConverter* c = openIcu(ccsid);
    if (!c && ccsid == 1381 && gbRow(row)) {
      writeRow(os, ccsid, row);
      ++mbcsCount;
      continue;
    }
    if (!c) {
      missing.push_back(ccsid);
      continue;
    }
    for (int b = 0; b < 256; ++b) row[b] = icuByte(c, static_cast<uint8_t>(b), true);
    ucnv_close(c);
    writeRow(os, ccsid, row);
    ++mbcsCount;
  }
  if (mbcsCount == 0) os << "  {0, {}},\n";
  os << "};\nconst int kMbcsByteCount = " << mbcsCount << ";\n\n// Neither ICU nor iconv knows:";
  for (int m : missing) os << " " << m;
  os << "\n\n}  // namespace yvd\n";
  std::ofstream out(argv[1], std::ios::binary);
  out << os.str();
  return out ? 0 : 1;
}
