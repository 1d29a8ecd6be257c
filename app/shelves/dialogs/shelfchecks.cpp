/*
 * Decides whether typed shelf and publication values may be saved and, where one may not, builds
 * the box title, the message and the field to point at. The row checks run small helpers in a
 * fixed order and return the first failure, so an empty optional means that all of them passed.
 * Document IDs and publication names are judged by QDShelf, timestamps by the llshelf parser, and
 * lengths here. Nothing is remembered between calls: the import check works on the caller's key
 * set, and the header check upper-cases the caller's strings in place.
 */
#include "shelfchecks.h"

#include "QDShelf.h"
#include "shelftimestamps.h"

namespace shelfchecks {
namespace {

// Box title of the header failures about name, title, index name and dictionary; the timestamp
// failures carry titles of their own.
const QString kBox = QStringLiteral("KWD Lumeleaf Reader");

// Puts NL between the lines and none after the last, so a message does not end in an empty line.
QString lines(const QStringList& l) { return l.join(NL); }

// The box title ends with the publication's name, which tells the user which of several rows is
// meant.
std::optional<Failure> titleCheck(const Row& r) {
  const QString box = QStringLiteral("KWD Lumeleaf Reader ") + r.name;
  if (r.title.isEmpty())
    return Failure{box, QStringLiteral("You need to supply a title for this publication."), Field::Title, {}};
  // The limit is inclusive: 255 passes and 256 is refused. QString::size() counts UTF-16 units, so
  // a character outside the basic plane counts as two.
  if (r.title.size() > 255)
    return Failure{box, QStringLiteral("The publication title must be 255 characters or less."), Field::Title, {}};
  return std::nullopt;
}

// The result of validateDocumentID reads the other way round from its name: it tests true when
// there is something to complain about, and false means that the ID is good.
std::optional<Failure> idCheck(const Row& r) {
  if (!QDShelf::validateDocumentID(r.documentID.toStdString(), r.name.toStdString())) return std::nullopt;
  return Failure{QStringLiteral("Invalid Document ID Format"),
                 lines({QStringLiteral("The document ID ") + r.documentID + QStringLiteral(" is invalid. "),
                        QStringLiteral("Docoument ID's must start with a letter or an "),
                        QStringLiteral("underscore and all other characters must be either "),
                        QStringLiteral("a letter, a number, a period or a dash. "),
                        QStringLiteral("Please correct the document ID before "), QStringLiteral("saving the shelf.")}),
                 Field::DocumentID,
                 {}};
}

// The validator answers with a null result for a good name, so anything else is a refusal. Its
// details are dropped, because the callers word the message themselves.
bool nameRefused(const Row& r, const QString& context) {
  return QDShelf::validatePortableFilename(r.name.toStdString(), context.toStdString()) != nullptr;
}

// The update timestamp is required, unlike the expiration one. An empty text is sorted out first
// because it gets a message of its own and no console line.
std::optional<Failure> updateCheck(const Row& r) {
  if (r.updateTimestamp.isEmpty())
    return Failure{QStringLiteral("Missing Update Timestamp"),
                   lines({QStringLiteral("The publication update timestamp is required."),
                          QStringLiteral("Timestamps must be follow this format: "), QStringLiteral("MM/dd/yy HH:mm:ss. "),
                          QStringLiteral("Please supply  the update timestamp before "), QStringLiteral("saving the shelf.")}),
                   Field::UpdateTimestamp,
                   {}};
  if (readableTimestamp(r.updateTimestamp)) return std::nullopt;
  // showFailure cuts the console line after its first colon and blank to get the timestamp back,
  // so the words before the timestamp must hold that pair just once, at their end.
  return Failure{QStringLiteral("Invalid Update Timestamp Format"),
                 lines({QStringLiteral("The publication update timestamp ") + r.updateTimestamp,
                        QStringLiteral("is invalid.  Timestamps must follow this format: "),
                        QStringLiteral("MM/dd/yy HH:mm:ss. "), QStringLiteral("Please correct the update timestamp before "),
                        QStringLiteral("saving the shelf.")}),
                 Field::UpdateTimestamp, QStringLiteral("Parse exception when parsing update timestamp: ") + r.updateTimestamp};
}

// An empty expiration passes under both wordings; optionalWording changes only the message, not
// what is accepted.
std::optional<Failure> expirationCheck(const Row& r, bool optionalWording) {
  if (r.expiration.isEmpty() || readableTimestamp(r.expiration)) return std::nullopt;
  QStringList l{QStringLiteral("The publication expiration timestamp ") + r.expiration};
  if (optionalWording)
    l << QStringLiteral("is invalid.  The expiration timestamp is optional, but ")
      << QStringLiteral("if specified, must follow this format: ");
  else
    l << QStringLiteral("is invalid.  Timestamps must follow this format: ");
  l << QStringLiteral("MM/dd/yy HH:mm:ss. ") << QStringLiteral("Please correct the expiration timestamp before ")
    << QStringLiteral("saving the shelf.");
  // The console line keeps the same shape as in updateCheck, with the timestamp after the first
  // colon and blank, since showFailure takes it apart the same way.
  return Failure{QStringLiteral("Invalid Expiration Timestamp Format"), lines(l), Field::Expiration,
                 QStringLiteral("Parse exception when parsing expiration timestamp: ") + r.expiration};
}

}  // namespace

// Uses the same parser as normalizedTimestamp, so a text accepted here is one that
// normalizedTimestamp rewrites rather than hands back.
bool readableTimestamp(const QString& text) { return llshelf::parseBksTimestamp(text).isValid(); }

// Handing back an unreadable text as it stands keeps what the user typed, so that a later check
// can still quote it in its message.
QString normalizedTimestamp(const QString& text) {
  const QDateTime t = llshelf::parseBksTimestamp(text);
  return t.isValid() ? llshelf::formatBksTimestamp(t) : text;
}

// Only the type is upper-cased: DOC1 with application/pdf gives DOC1APPLICATION/PDF, while doc1
// with the same type gives a different key. Whoever fills the key set for checkImportRow must
// build the keys here, or duplicates go unnoticed.
QString instanceKey(const QString& documentID, const QString& mimeType) { return documentID + mimeType.toUpper(); }

// The order decides which message appears when several values are bad: title, document ID, name,
// expiration, then update timestamp.
std::optional<Failure> checkProperties(const Row& r) {
  if (auto f = titleCheck(r)) return f;
  if (auto f = idCheck(r)) return f;
  // The document ID goes along as the context here, where the two row checks pass the title.
  if (nameRefused(r, r.documentID))
    return Failure{QStringLiteral("Invalid Publication Name Format"),
                   lines({QStringLiteral("The publication name ") + r.name + QStringLiteral(" is invalid. "),
                          QStringLiteral("Publication names must be 1 to 8 characters and start "),
                          QStringLiteral("with an uppercase letter and all other characters must be"),
                          QStringLiteral("either an uppercase letter, a number, or a dash.  "),
                          QStringLiteral("Please correct the publication name before"), QStringLiteral("saving the shelf.")}),
                   Field::Name,
                   {}};
  if (auto f = expirationCheck(r, false)) return f;
  // As the last check, its answer is the answer for the whole row, empty when nothing failed.
  return updateCheck(r);
}

// Same order as checkProperties, but with its own name message and with the longer expiration
// wording, which says that the field may be left empty.
std::optional<Failure> checkShelfRow(const Row& r) {
  if (auto f = titleCheck(r)) return f;
  if (auto f = idCheck(r)) return f;
  if (nameRefused(r, r.title))
    return Failure{QStringLiteral("Invalid Publication Name Format   "),
                   lines({QStringLiteral("The publication filename ") + r.name + QStringLiteral(" is invalid. "),
                          QStringLiteral("Publication file names must be 1 to 8 characters and start "),
                          QStringLiteral("with an uppercase letter and all other characters must be "),
                          QStringLiteral("either an uppercase letter, a number, or a dash.    "),
                          QStringLiteral("Please correct the "), QStringLiteral("publication name before saving the shelf. ")}),
                   Field::Name,
                   {}};
  if (auto f = expirationCheck(r, true)) return f;
  return updateCheck(r);
}

// Call it row after row with the same set: a row is compared with the keys put in before it, so
// the second of two rows with equal ID and type is the one refused.
std::optional<Failure> checkImportRow(const Row& r, QSet<QString>& keys) {
  if (auto f = titleCheck(r)) return f;
  const QString key = instanceKey(r.documentID, r.mimeType);
  // Duplicates are looked for before the ID's format, so a repeated row is reported as a duplicate
  // even when its ID is malformed as well.
  if (keys.contains(key))
    return Failure{QStringLiteral("Duplicate Publication"),
                   lines({QStringLiteral("Publications in extended shelves must be unique.  "),
                          QStringLiteral("The publication ") + r.title + QStringLiteral(" with document ID "),
                          r.documentID + QStringLiteral(" of type ") + r.mimeType +
                              QStringLiteral(" has already been selected.  Please "),
                          QStringLiteral("select only one publication with this document ID.")}),
                   Field::DocumentID,
                   {}};
  // The key goes in before the remaining checks and stays there when one of them fails. A caller
  // that checks the same rows again after a correction therefore has to start from a set without
  // them, or the row collides with its own key.
  keys.insert(key);
  if (auto f = idCheck(r)) return f;
  if (nameRefused(r, r.title))
    return Failure{QStringLiteral("Invalid Publication Name Format"),
                   lines({QStringLiteral("The publication name ") + r.name + QStringLiteral(" is invalid. "),
                          QStringLiteral("Publication file names must be 1 to 8 characters and start "),
                          QStringLiteral("with an uppercase letter and all other characters must be"),
                          QStringLiteral("either an uppercase letter, a number, or a dash.  "),
                          QStringLiteral("Please correct the publication name before"), QStringLiteral("saving the shelf. ")}),
                   Field::Name,
                   {}};
  if (auto f = expirationCheck(r, false)) return f;
  return updateCheck(r);
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays good. Entries must be in upper case, because checkShelfHeader upper-cases the name before
// it looks it up.
const QStringList& validDictionaryNames() {
  static const QStringList names = {
      QStringLiteral("ZUVDUTC"), QStringLiteral("ZUVFREN"), QStringLiteral("ZUVBPOR"), QStringLiteral("ZUVPORT"),
      QStringLiteral("ZUVENGL"), QStringLiteral("ZUVTHAI"), QStringLiteral("ZUVARAB"), QStringLiteral("ZUVCROA"),
      QStringLiteral("ZUVHEBR"), QStringLiteral("ZUVSLOE"), QStringLiteral("ZUVFARS"), QStringLiteral("ZUVHUNG"),
      QStringLiteral("ZUVPOLI"), QStringLiteral("ZUVSLOV"), QStringLiteral("ZUVCZEC"), QStringLiteral("ZUVRUSS"),
      QStringLiteral("ZUVTURK"), QStringLiteral("ZUVGREE"), QStringLiteral("ZUVICEL"), QStringLiteral("ZUVFINN"),
      QStringLiteral("ZUVCFRE"), QStringLiteral("ZUVDANI"), QStringLiteral("ZUVGERM"), QStringLiteral("ZUVITAL"),
      QStringLiteral("ZUVNORW"), QStringLiteral("ZUVSPAN"), QStringLiteral("ZUVSWED"), QStringLiteral("ZUVUKEN")};
  return names;
}

// Checks the shelf's own name and title first, then the index group. An empty index name ends the
// checks with success, and the dictionary and index timestamp are then not looked at.
std::optional<Failure> checkShelfHeader(QString& name, const QString& title, QString& indexName,
                                        const QString& dictionary, const QString& indexTimestamp) {
  // Done before any check, so the caller's string is changed even when a failure is returned.
  name = name.toUpper();
  // A name of blanks is no name: the save would stop on it without a word.
  if (name.trimmed().isEmpty())
    return Failure{kBox, QStringLiteral("You need to supply a name for this shelf."), Field::Name, {}};
  // Measured after the upper-casing, which can lengthen a text: a sharp s becomes SS, so eight
  // typed characters with one in them count as nine. Blanks around the name count too, since only
  // the test above trims.
  if (name.size() > 8)
    return Failure{kBox, QStringLiteral("The Extended Shelf Name must be 8 characters or less"), Field::Name, {}};
  // Only an entirely empty title fails here; the text is not trimmed as the name is in its test.
  if (title.isEmpty())
    return Failure{kBox, QStringLiteral("You need to supply a title for this shelf."), Field::Title, {}};
  if (title.size() > 255)
    return Failure{kBox, QStringLiteral("The Extended Shelf Title must be 255 characters or less."), Field::Title, {}};
  // Every index name is checked, a one-character one too.
  if (indexName.isEmpty()) return std::nullopt;
  // Like the name, the index name is written back in upper case before its length is judged.
  indexName = indexName.toUpper();
  if (indexName.size() > 8)
    return Failure{kBox, QStringLiteral("The shelf index name must be 1 to 8 characters or less"), Field::IndexName, {}};
  // The comparison ignores case, but the caller's dictionary text is left as typed.
  if (!validDictionaryNames().contains(dictionary.toUpper()))
    return Failure{kBox, QStringLiteral("The dictionary name is invalid."), Field::Dictionary, {}};
  // With an index name given, the index timestamp becomes required, and a missing one is told
  // apart from an unreadable one.
  if (indexTimestamp.isEmpty())
    return Failure{QStringLiteral("Missing Update Timestamp"),
                   lines({QStringLiteral("The shelf index update timestamp is required."),
                          QStringLiteral("Timestamps must be follow this format: "), QStringLiteral("MM/dd/yy HH:mm:ss. "),
                          QStringLiteral("Please supply  the update timestamp before "), QStringLiteral("saving the shelf.")}),
                   Field::IndexTimestamp,
                   {}};
  if (!readableTimestamp(indexTimestamp))
    return Failure{QStringLiteral("Invalid Shelf Index Update Timestamp Format"),
                   lines({QStringLiteral("The shelf index update timestamp ") + indexTimestamp,
                          QStringLiteral("is invalid.  Timestamps must follow this format: "),
                          QStringLiteral("MM/dd/yy HH:mm:ss. "),
                          QStringLiteral("Please correct the shelf index update timestamp before "),
                          QStringLiteral("saving the shelf.")}),
                   Field::IndexTimestamp,
                   QStringLiteral("Parse exception when parsing update timestamp: ") + indexTimestamp};
  // Reached only with an index name whose length, dictionary and timestamp all passed.
  return std::nullopt;
}

}  // namespace shelfchecks
