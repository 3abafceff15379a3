#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QToolButton;

namespace ppkop {

// The folders the guide is looked for in, in order: where the package installs it, then the source
// tree's copy (a program run from its build folder).
QStringList guideFolders();
// The first of `folders` that holds the guide's contents page, or an empty string.
QString findGuideFolder(const QStringList& folders);

// The user guide: one section of it at a time, with the contents, back and forward, and a search
// through every section. Sections are the Markdown files of one folder, listed by its index.md; links
// between them navigate inside the window, web and mail links open in the desktop's own programs, and
// nothing else is followed. It keeps nothing between runs.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr char IndexFile[] = "index.md";

    // `folder` holds the guide; empty (none found): the window says where it looked, `looked`.
    explicit HelpWindow(const QString& folder, const QStringList& looked = {}, QWidget* parent = nullptr);

    // Shows the section (a file name such as "keys.md") and brings the window to the front. Over a
    // modal dialog, which blocks every other window, the window is modal itself until it is closed.
    void present(const QString& section, bool overModal = false);
    void showSection(const QString& section);
    // The file name of the section on show; empty when none is.
    QString currentSection() const;
    // The sections whose text holds `text` (any case), in the contents' order.
    QStringList sectionsContaining(const QString& text) const;
    // Enter in the search field: the next place the text occurs, in this section or the next one
    // that holds it. False when no section holds it.
    bool findNext();

    QListWidget* Contents = nullptr;
    QTextBrowser* Text = nullptr;
    QLineEdit* Search = nullptr;
    QLabel* FoundLabel = nullptr;
    QListWidget* Found = nullptr;
    QToolButton* Back = nullptr;
    QToolButton* Forward = nullptr;

private:
    struct Section {
        QString file;
        QString title;
        QString plain; // the text as shown, for the search
    };
    void loadSections();
    void followLink(const QUrl& link);
    void sourceChanged(const QUrl& source);
    void searchChanged();
    void highlight();
    int sectionIndex(const QString& file) const;

    QString folder_;
    QList<Section> sections_;
};

} // namespace ppkop
