/*
 * Builds minimal PDF 1.4 files in memory, optionally encrypted. Both builders take the same three
 * page objects, append the information dictionary as object 4 and pass the list to assemble, which
 * numbers objects by position. The encrypted variant first derives the file key, encrypts the
 * string values and adds the encryption dictionary as object 5. The trailer names objects 1, 4 and
 * 5 by literal number, so the order of the list must not change.
 */
#include "pdf_fixtures.h"

#include <QCryptographicHash>

namespace pdffixture {
namespace {

// The 32 padding bytes of the standard security handler.
const unsigned char kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Yields exactly 32 bytes: "owner" keeps its 5 bytes and gains the first 27 of the padding, an
// empty password becomes the padding alone, and a longer one is cut.
QByteArray padded(const QByteArray& password) {
  QByteArray p = password.left(32);
  p.append(reinterpret_cast<const char*>(kPad), 32 - p.size());
  return p;
}

// The same call encrypts and decrypts, as the key stream is XORed in. The key must not be empty,
// since its size is a divisor.
QByteArray rc4(const QByteArray& key, const QByteArray& data) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  QByteArray out(data.size(), '\0');
  for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

QByteArray md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

// Writes the objects 1.. in order with their cross-reference table.
QByteArray assemble(const QList<QByteArray>& objects, const QByteArray& trailerExtra) {
  QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  QList<int> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // Taken before the table is appended, because startxref must give the offset of the word xref
  // itself.
  const int xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes, which the zero padding and the space before the newline
  // ensure; offset 15 becomes 0000000015.
  for (int o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 4 0 R" + trailerExtra +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

QList<QByteArray> pageObjects() {
  return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
}

QByteArray infoDictionary(const QList<Entry>& info) {
  QByteArray d = "<<";
  for (const Entry& e : info) d += " /" + e.first + " " + e.second;
  return d + " >>";
}

}  // namespace

QByteArray plainPdf(const QList<Entry>& info) {
  QList<QByteArray> objects = pageObjects();
  objects << infoDictionary(info);
  return assemble(objects, "");
}

QByteArray encryptedPdf(const QList<Entry>& info, const QByteArray& userPassword, const QByteArray& ownerPassword) {
  const QByteArray id = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
  const int permissions = -4;  // every right granted
  // The owner entry hides the padded user password under a key made from the owner password. It
  // must come first, since the file key hashes it.
  const QByteArray o = rc4(md5(padded(ownerPassword)).left(5), padded(userPassword));
  QByteArray p(4, '\0');
  // Low byte first, whatever the host's byte order: -4 gives FC FF FF FF.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((permissions >> (8 * i)) & 0xFF);
  const QByteArray key = md5(padded(userPassword) + o + p + id).left(5);
  // A reader checks a user password by deriving the key from it and comparing this value.
  const QByteArray u = rc4(key, QByteArray(reinterpret_cast<const char*>(kPad), 32));
  // Strings of object 4 (the information dictionary) use that object's key.
  QByteArray objectKey = key;
  // Object number 4 in three bytes and generation 0 in two, low byte first. The explicit length
  // keeps the zero bytes, and 5 key bytes plus these 5 give the 10 kept below.
  objectKey += QByteArray("\x04\x00\x00\x00\x00", 5);
  objectKey = md5(objectKey).left(10);
  QList<Entry> encrypted;
  for (const Entry& e : info) {
    // The bytes between the parentheses are encrypted as they stand, escapes included. Hex output
    // spares the cipher bytes any escaping.
    if (e.second.startsWith('(') && e.second.endsWith(')'))
      encrypted << Entry(e.first, "<" + rc4(objectKey, e.second.mid(1, e.second.size() - 2)).toHex() + ">");
    else
      encrypted << e;
  }
  QList<QByteArray> objects = pageObjects();
  objects << infoDictionary(encrypted);
  objects << "<< /Filter /Standard /V 1 /R 2 /O <" + o.toHex() + "> /U <" + u.toHex() + "> /P " +
                 QByteArray::number(permissions) + " >>";
  // The first identifier must be the one hashed into the file key, or no password would fit.
  return assemble(objects, " /Encrypt 5 0 R /ID [<" + id.toHex() + "> <" + id.toHex() + ">]");
}

}  // namespace pdffixture
