// The checks the shelf dialogs make before anything is written, with the
// texts the user sees. Plain functions over the typed values; the dialogs
// show the failure and move the focus.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace shelfchecks {

// The field a failed check points at.
enum class Field { None, Title, DocumentID, Name, Expiration, UpdateTimestamp, IndexName, Dictionary, IndexTimestamp };

struct Failure {
  QString title;  // box title
  QString text;   // lines joined with the platform's line separator
  Field field = Field::None;
  QString console;  // line for standard output, or empty
};

// The platform's line separator, which ends every line of a message but the last.
inline const QString NL = QStringLiteral("\n");

// "MM/dd/yy HH:mm:ss" read leniently (fields carry over, trailing text is
// ignored); false when no complete date and time starts the text.
bool readableTimestamp(const QString& text);
// The timestamp as it is read, written again in the strict form; the text
// unchanged when it cannot be read.
QString normalizedTimestamp(const QString& text);

// One publication row, in the dialogs' terms.
struct Row {
  QString name, title, documentID, expiration, updateTimestamp, mimeType;
};

// The document instance properties dialog.
std::optional<Failure> checkProperties(const Row& row);
// A selected row of the extended shelf dialog.
std::optional<Failure> checkShelfRow(const Row& row);
// A selected row of the import dialog; keys holds the document ID and type
// of the shelf and of the rows checked before (the row's key is added).
std::optional<Failure> checkImportRow(const Row& row, QSet<QString>& keys);
// The key of a document instance: the ID and the type, in upper case as the
// shelf holds types.
QString instanceKey(const QString& documentID, const QString& mimeType);

// The extended shelf's header; name and index name are upper-cased in place
// as the dialog writes them back into its fields.
std::optional<Failure> checkShelfHeader(QString& name, const QString& title, QString& indexName,
                                        const QString& dictionary, const QString& indexTimestamp);
const QStringList& validDictionaryNames();

}  // namespace shelfchecks
