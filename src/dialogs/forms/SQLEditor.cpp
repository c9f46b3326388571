/*
 * Extends the plain text editor for SQL with syntax colours, a strip of line numbers and a right
 * margin line. The highlighter colours one line at a time and passes an open block comment on to
 * the next line through the block state. The line number strip is a child widget lying in the left
 * viewport margin, and it hands its painting back to the editor, which knows where the lines are.
 * LineNumberWidth sets both the margin and the strip's width, so the two must keep using it to
 * stay aligned.
 */
#include "dialogs/forms/SQLEditor.h"

#include "platform/gui/MenuCommands.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace tarvik {

namespace {

// Counted in characters of the width of "m", not in pixels.
constexpr int KRightMargin = 120;
constexpr int KTabSpaces = 2;

class TSQLHighlighter : public QSyntaxHighlighter {
public:
    explicit TSQLHighlighter(QTextDocument* Document) : QSyntaxHighlighter(Document) {
        FKeyword.setFontWeight(QFont::Bold);
        FIdentifier.setForeground(QColor(0, 0, 255));
        FLiteral.setForeground(QColor(255, 0, 0));
        FComment.setForeground(QColor(128, 128, 128));
        FTable.setForeground(QColor(0, 0, 255));
        FTable.setFontWeight(QFont::Bold);
    }
    // Names are stored in lower case because highlightBlock looks words up that way. Text already
    // coloured keeps its formats until rehighlight() runs, so a new set of names would otherwise
    // show only on edited lines.
    void SetTableNames(const QStringList& Names) {
        FTables.clear();
        for (const QString& name : Names) FTables.insert(name.toLower());
        rehighlight();
    }

protected:
    void highlightBlock(const QString& Text) override {
        // The pattern is anchored at both ends and is tried on one whole word, so ORDERS is not
        // coloured for the ORDER in it.
        static const QRegularExpression keywords(
            "^(SELECT|FROM|WHERE|AND|OR|NOT|NULL|IS|IN|LIKE|BETWEEN|ORDER|GROUP|BY|HAVING|AS|ON|JOIN|LEFT|RIGHT|"
            "INNER|OUTER|CROSS|DISTINCT|INSERT|INTO|VALUES|UPDATE|SET|DELETE|CREATE|ALTER|TABLE|INDEX|VIEW|DROP|"
            "LIMIT|OFFSET|UNION|ALL|CASE|WHEN|THEN|ELSE|END|ASC|DESC|EXISTS|PRIMARY|KEY|DEFAULT|BEGIN|COMMIT|"
            "ROLLBACK|WITH|USING|REPLACE|IF)$",
            QRegularExpression::CaseInsensitiveOption);
        // Tokens in order, so that a quote inside a comment or a dash inside a string is taken
        // for what it is.
        static const QRegularExpression tokens(
            "(--[^\\n]*|/\\*.*?(\\*/|$))|('([^']|'')*'?)|(\\b[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?\\b)|"
            "(\"([^\"]|\"\")*\"?|`[^`]*`?|\\[[^\\]]*\\]?)|([A-Za-z_][A-Za-z0-9_$]*)");
        // A block comment left open on an earlier line goes on here (block state 1).
        int from = 0;
        // The state is reset first and set to 1 only if a comment is still open at the end. When
        // the state of a line changes, Qt highlights the next line too, which carries an opened or
        // closed comment down the text.
        setCurrentBlockState(0);
        if (previousBlockState() == 1) {
            const qsizetype close = Text.indexOf("*/");
            from = close < 0 ? static_cast<int>(Text.size()) : static_cast<int>(close) + 2;
            setFormat(0, from, FComment);
            if (close < 0) {
                setCurrentBlockState(1);
                return;
            }
        }
        auto it = tokens.globalMatch(Text.mid(from));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The match positions count from the cut text, so from is added back to get positions
            // in the line.
            const int start = from + static_cast<int>(m.capturedStart()), length = static_cast<int>(m.capturedLength());
            if (!m.captured(1).isEmpty()) {
                setFormat(start, length, FComment);
                // Group 2 is the closing mark and is empty if the line ended first. It is empty
                // for a "--" comment as well, which ends with its line, hence the test for the
                // opening mark.
                if (m.captured(1).startsWith("/*") && m.captured(2).isEmpty()) setCurrentBlockState(1);
            } else if (!m.captured(3).isEmpty() || !m.captured(5).isEmpty()) {
                // Group 3 is a string in single quotes, group 5 a number.
                setFormat(start, length, FLiteral);
            } else {
                QString word = m.captured(0);
                const bool quoted = !m.captured(8).isEmpty();
                // Drops the quote or bracket at each end so that the bare name can be looked up:
                // "[My Table]" has 10 characters, and the middle 8 give "My Table".
                if (quoted) word = word.mid(1, word.size() - 2);
                // Tables are tested before keywords, so a table that shares its name with a
                // keyword is shown as a table. A quoted word is never taken for a keyword.
                if (FTables.contains(word.toLower()))
                    setFormat(start, length, FTable);
                else if (!quoted && keywords.match(word).hasMatch())
                    setFormat(start, length, FKeyword);
                else
                    setFormat(start, length, FIdentifier);
            }
        }
    }

private:
    QTextCharFormat FKeyword, FIdentifier, FLiteral, FComment, FTable;
    QSet<QString> FTables;
};

}  // namespace

class TSQLLineNumbers : public QWidget {
public:
    explicit TSQLLineNumbers(TSQLEditor* Editor) : QWidget(Editor), FEditor(Editor) {}
    QSize sizeHint() const override { return {FEditor->LineNumberWidth(), 0}; }

protected:
    // The block geometry this needs is protected in QPlainTextEdit, so the editor does the drawing
    // on this widget.
    void paintEvent(QPaintEvent* Event) override { FEditor->PaintLineNumbers(Event); }

private:
    TSQLEditor* FEditor;
};

TSQLEditor::TSQLEditor(QWidget* Parent) : QPlainTextEdit(Parent) {
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Measured with the font set above, so it has to come after setFont. A real tab character in
    // the text then lines up with the two spaces the Tab key inserts.
    setTabStopDistance(fontMetrics().horizontalAdvance(' ') * KTabSpaces);
    FHighlighter = new TSQLHighlighter(document());
    FLineNumbers = new TSQLLineNumbers(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(LineNumberWidth(), 0, 0, 0); });
    // A non-zero Dy means the text was scrolled, and the strip is moved by the same amount.
    // Otherwise only the band that changed is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& Rect, int Dy) {
        if (Dy)
            FLineNumbers->scroll(0, Dy);
        else
            FLineNumbers->update(0, Rect.y(), FLineNumbers->width(), Rect.height());
    });
    // blockCountChanged has not been sent for the initial empty document, so the first margin is
    // set by hand.
    setViewportMargins(LineNumberWidth(), 0, 0, 0);
}

void TSQLEditor::SetTableNames(const QStringList& Names) { static_cast<TSQLHighlighter*>(FHighlighter)->SetTableNames(Names); }

int TSQLEditor::LineNumberWidth() const {
    int digits = 1;
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10) ++digits;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void TSQLEditor::resizeEvent(QResizeEvent* Event) {
    QPlainTextEdit::resizeEvent(Event);
    const QRect r = contentsRect();
    // Placed by the editor's own contents rectangle and not by the viewport, because the strip
    // lies in the margin beside the viewport.
    FLineNumbers->setGeometry(QRect(r.left(), r.top(), LineNumberWidth(), r.height()));
}

void TSQLEditor::keyPressEvent(QKeyEvent* Event) {
    // Only a plain Tab in an editable text is replaced by spaces. With a modifier, or when
    // read-only, the key keeps its usual meaning.
    if (Event->key() == Qt::Key_Tab && Event->modifiers() == Qt::NoModifier && !isReadOnly()) {
        insertPlainText(QString(KTabSpaces, ' '));
        return;
    }
    QPlainTextEdit::keyPressEvent(Event);
}

void TSQLEditor::paintEvent(QPaintEvent* Event) {
    QPlainTextEdit::paintEvent(Event);
    QPainter painter(viewport());
    painter.setPen(QColor(192, 192, 192));
    // The content offset follows horizontal scrolling, so the line stays at the same text column.
    // Unscrolled, with a document margin of 4 and an "m" 8 wide, x is 4 + 120 * 8 = 964.
    const int x = static_cast<int>(contentOffset().x()) + document()->documentMargin() +
                  fontMetrics().horizontalAdvance(QLatin1Char('m')) * KRightMargin;
    painter.drawLine(x, 0, x, viewport()->height());
}

void TSQLEditor::PaintLineNumbers(QPaintEvent* Event) {
    QPainter painter(FLineNumbers);
    painter.fillRect(Event->rect(), palette().window());
    painter.setPen(QColor(128, 128, 128));
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + static_cast<int>(blockBoundingRect(block).height());
    // Starts at the first visible line and ends below the area to be repainted, so the cost does
    // not grow with the length of the text. Hidden lines, and lines above that area, are not drawn
    // but still counted, which keeps the numbers right; blocks count from 0, hence the + 1.
    while (block.isValid() && top <= Event->rect().bottom()) {
        if (block.isVisible() && bottom >= Event->rect().top())
            painter.drawText(0, top, FLineNumbers->width() - 4, fontMetrics().height(), Qt::AlignRight,
                             QString::number(number + 1));
        block = block.next();
        top = bottom;
        bottom = top + static_cast<int>(blockBoundingRect(block).height());
        ++number;
    }
}

void TSQLEditor::AddEditingCommands(QMenu* Menu) {
    AddCommand(Menu, "Cut", this, [this] { cut(); })->setShortcut(QKeySequence::Cut);
    AddCommand(Menu, "Copy", this, [this] { copy(); })->setShortcut(QKeySequence::Copy);
    AddCommand(Menu, "Paste", this, [this] { paste(); })->setShortcut(QKeySequence::Paste);
    AddCommand(Menu, "Select all", this, [this] { selectAll(); })->setShortcut(QKeySequence::SelectAll);
    // clear() also empties the undo history, so this cannot be undone, unlike selecting all and
    // cutting. It is the one command here without a shortcut.
    AddCommand(Menu, "Clear all", this, [this] { clear(); });
}

}  // namespace tarvik
