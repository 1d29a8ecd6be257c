// Small PDF files for the information reader's tests, written object by
// object: a one-page document whose information dictionary holds exactly
// the entries given. Only the byte offsets of the cross-reference table are
// computed; every object is spelled out in the .cpp.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace pdffixture {

// An entry's value as it stands in the file: a literal string "(...)",
// a hex string "<FEFF...>", a name, a number.
using Entry = QPair<QByteArray, QByteArray>;

QByteArray plainPdf(const QList<Entry>& info);

// The standard security handler, revision 2 (40-bit RC4). Literal string
// values of the information dictionary are encrypted with the object's key.
QByteArray encryptedPdf(const QList<Entry>& info, const QByteArray& userPassword, const QByteArray& ownerPassword);

}  // namespace pdffixture
