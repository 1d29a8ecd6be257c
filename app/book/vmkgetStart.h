// A help window: a non-modal dialog that shows one help page of the system
// directory and follows the links inside it. Each request makes a new one;
// it deletes itself when closed.
#pragma once

#include <QDialog>
#include <QUrl>

class QTextBrowser;

class vmkgetStart : public QDialog {
  Q_OBJECT
public:
  // Shows runDir + helpFile, titled by the help file's name.
  vmkgetStart(const QString& helpFile, const QString& runDir, QWidget* owner);
  // Shows the page at url with the given title.
  vmkgetStart(const QUrl& url, QWidget* owner, const QString& title);

  // The window title for a help file name.
  static QString titleFor(const QString& helpFile);

  QTextBrowser* pane() const { return helpbody; }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void createGetStart();
  void createGetStart(const QUrl& url, const QString& title);
  void build(const QUrl& url, const QString& shownName, const QString& title);
  void followLink(const QUrl& link);

  QTextBrowser* helpbody = nullptr;
  QString runDir;
  QString helpFile;
  QWidget* parent = nullptr;
};
