/*
 * Supplies the constant rows that describe code pages: the single-byte ones pair a CCSID with its
 * family and script, the double-byte ones with its group and shift behaviour. The rows carry no
 * byte values; they only classify the pages. Each table is followed by its element count, and code
 * that walks a table needs both.
 */
#include "codepage_list.h"

namespace yvd {

namespace {
constexpr Script W = Script::Western, CE = Script::CentralEurope, CY = Script::Cyrillic,
                 GR = Script::Greek, TR = Script::Turkish, HE = Script::Hebrew, AR = Script::Arabic,
                 TH = Script::Thai, JA = Script::Japanese;
}

// The script settles which internal code a letter gets: č is 0x53 under CentralEurope but has no
// code (256) under Western, so a wrong script here loses letters. The Family values equal the
// descriptor flag bits in codepage.h, with 0 for PC pages. The test of missing pages expects their
// CCSIDs in row order.
const SbcsInfo kSbcsList[] = {
    // EBCDIC
    {37, kEbcdic, W}, {273, kEbcdic, W}, {277, kEbcdic, W}, {278, kEbcdic, W}, {280, kEbcdic, W},
    {284, kEbcdic, W}, {285, kEbcdic, W}, {290, kEbcdic, JA}, {297, kEbcdic, W}, {420, kEbcdic, AR},
    {424, kEbcdic, HE}, {500, kEbcdic, W}, {803, kEbcdic, HE}, {833, kEbcdic, W}, {836, kEbcdic, W},
    {838, kEbcdic, TH}, {870, kEbcdic, CE}, {871, kEbcdic, W}, {875, kEbcdic, GR}, {918, kEbcdic, AR},
    {1025, kEbcdic, CY}, {1026, kEbcdic, TR}, {1027, kEbcdic, JA}, {1097, kEbcdic, AR},
    {1112, kEbcdic, CE}, {1122, kEbcdic, W}, {1123, kEbcdic, CY}, {1130, kEbcdic, W},
    {1132, kEbcdic, W}, {1137, kEbcdic, W}, {1140, kEbcdic, W}, {1141, kEbcdic, W},
    {1142, kEbcdic, W}, {1143, kEbcdic, W}, {1144, kEbcdic, W}, {1145, kEbcdic, W},
    {1146, kEbcdic, W}, {1147, kEbcdic, W}, {1148, kEbcdic, W}, {1149, kEbcdic, W},
    {1153, kEbcdic, CE}, {1154, kEbcdic, CY}, {1155, kEbcdic, TR}, {1156, kEbcdic, CE},
    {1157, kEbcdic, W}, {1158, kEbcdic, CY}, {1159, kEbcdic, W}, {1160, kEbcdic, TH},
    {1164, kEbcdic, W},
    // PC
    {367, kPc, W}, {437, kPc, W}, {806, kPc, W}, {808, kPc, CY}, {848, kPc, CY}, {849, kPc, CY},
    {850, kPc, W}, {852, kPc, CE}, {855, kPc, CY}, {857, kPc, TR}, {858, kPc, W}, {862, kPc, HE},
    {864, kPc, AR}, {866, kPc, CY}, {867, kPc, HE}, {868, kPc, AR}, {869, kPc, GR}, {872, kPc, CY},
    {874, kPc, TH}, {895, kPc, W}, {896, kPc, JA}, {897, kPc, JA}, {901, kPc, CE}, {902, kPc, W},
    {921, kPc, CE}, {922, kPc, W}, {1040, kPc, W}, {1041, kPc, JA}, {1043, kPc, W}, {1088, kPc, W},
    {1098, kPc, AR}, {1114, kPc, W}, {1115, kPc, W}, {1125, kPc, CY}, {1126, kPc, W},
    {1131, kPc, CY}, {1133, kPc, W}, {1161, kPc, TH}, {1162, kPc, TH},
    // ISO
    {813, kIso, GR}, {819, kIso, W}, {912, kIso, CE}, {915, kIso, CY}, {916, kIso, HE},
    {920, kIso, TR}, {923, kIso, W}, {1006, kIso, AR}, {1089, kIso, AR}, {1124, kIso, CY},
    {1129, kIso, W}, {1163, kIso, W},
    // Windows
    {1250, kWindows, CE}, {1251, kWindows, CY}, {1252, kWindows, W}, {1253, kWindows, GR},
    {1254, kWindows, TR}, {1255, kWindows, HE}, {1256, kWindows, AR}, {1257, kWindows, CE},
    {1258, kWindows, W},
    // Macintosh
    {1275, kMac, W}, {1280, kMac, GR}, {1281, kMac, TR}, {1282, kMac, CE}, {1283, kMac, CY},
    {1284, kMac, CE}, {1285, kMac, CE}, {1286, kMac, W},
};
// The header declares the array without a size, so sizeof works only here, where the rows are
// visible.
const int kSbcsListCount = sizeof kSbcsList / sizeof kSbcsList[0];

// Kind holds the descriptor bits: 6 is kCpDoubleByte with kCpShifted, 4 is kCpDoubleByte alone,
// and here 6 goes with the EBCDIC rows. Pages of one group share a column of the class rows, at
// group + 1: 932 in group 9 reads column 10. Group 14 takes the last column, 15.
const DbcsInfo kDbcsList[] = {
    {13488, 1, false, 4}, {935, 2, true, 6},   {1388, 2, true, 6},  {1381, 3, false, 4},
    {1386, 4, false, 4},  {937, 5, true, 6},   {1371, 5, true, 6},  {948, 6, false, 4},
    {950, 7, false, 4},   {1370, 7, false, 4}, {930, 8, true, 6},   {939, 8, true, 6},
    {1390, 8, true, 6},   {1399, 8, true, 6},  {932, 9, false, 4},  {942, 9, false, 4},
    {943, 10, false, 4},  {933, 11, true, 6},  {1364, 11, true, 6}, {944, 12, false, 4},
    {949, 13, false, 4},  {1363, 14, false, 4},
};
const int kDbcsListCount = sizeof kDbcsList / sizeof kDbcsList[0];

}  // namespace yvd
