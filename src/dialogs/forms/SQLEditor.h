// The one SQL editor of the program: plain text with line numbers, a right margin at column
// 120, tabs typed as spaces, and colouring: comments grey, identifiers blue, numbers and
// strings red, keywords bold, the connection's table names bold blue.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

class QMenu;
class QSyntaxHighlighter;

namespace tarvik {

class TSQLEditor : public QPlainTextEdit {
public:
    explicit TSQLEditor(QWidget* Parent = nullptr);
    // The names coloured as tables (case ignored).
    void SetTableNames(const QStringList& Names);
    int LineNumberWidth() const;
    // Cut, Copy, Paste, Select all and Clear all of this editor, added to Menu with their
    // usual shortcuts.
    void AddEditingCommands(QMenu* Menu);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    friend class TSQLLineNumbers;
    void PaintLineNumbers(QPaintEvent* Event);
    QWidget* FLineNumbers = nullptr;
    QSyntaxHighlighter* FHighlighter = nullptr;
};

}  // namespace tarvik
