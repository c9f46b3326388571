/*
 * Fills a combo box with the installed font families and draws each entry in its own face. A
 * choice by the user goes through the index handler, which stores the item's text and calls
 * OnChange. SetTypeface moves the same index from code and raises FSetting meanwhile, so that the
 * handler neither overwrites the stored name nor reports a change.
 */
#include "dialogs/forms/FontCombo.h"

#include <QFontDatabase>
#include <QPainter>
#include <QStyledItemDelegate>

namespace tarvik {

namespace fontcombo_detail {

// Each item is its own name in its own typeface, 2 pixels from the left, 20 pixels high.
class TTypefaceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the whole item itself, background included, so selection colours have to be chosen
    // here from the state flag.
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const bool Selected = Option.state & QStyle::State_Selected;
        Painter->fillRect(Option.rect, Option.palette.color(Selected ? QPalette::Highlight : QPalette::Base));
        const QString Name = Index.data().toString();
        QFont Face(Name);
        Face.setPixelSize(14);
        Painter->setFont(Face);
        Painter->setPen(Option.palette.color(Selected ? QPalette::HighlightedText : QPalette::Text));
        Painter->drawText(Option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Name);
    }
    // Keeps the base width but fixes the height, since faces of different metrics would otherwise
    // give rows of uneven height.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), 20);
    }
};

}  // namespace fontcombo_detail

TFontComboBox::TFontComboBox(QWidget* Parent) : QComboBox(Parent) {
    setEditable(false);
    setItemDelegate(new fontcombo_detail::TTypefaceDelegate(this));
    QStringList Families = QFontDatabase::families();
    Families.sort(Qt::CaseInsensitive);
    Families.removeDuplicates();
    addItems(Families);
    // Adding items to an empty combo selects the first one; this takes it back. It happens before
    // the handler is connected, so nothing is reported.
    setCurrentIndex(-1);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (FSetting) return;
        FTypeface = Index >= 0 ? itemText(Index).toStdString() : std::string();
        if (OnChange) OnChange();
    });
}

void TFontComboBox::SetTypeface(const std::string& Value) {
    FSetting = true;
    setCurrentIndex(-1);
    FTypeface.clear();
    const QString Wanted = QString::fromStdString(Value);
    for (int I = 0; I < count(); ++I)
        if (itemText(I).compare(Wanted, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(I);
            // Keeps the caller's spelling: "arial" selects the item "Arial", yet Typeface() still
            // answers "arial".
            FTypeface = Value;
            break;
        }
    FSetting = false;
}

void TFontComboBox::SetFontStyle(QFont::Style Value) {
    FFontStyle = Value;
    QFont F = font();
    F.setStyle(Value);
    setFont(F);
}

void TFontComboBox::SetFontWeight(QFont::Weight Value) {
    QFont F = font();
    F.setWeight(Value);
    setFont(F);
}

}  // namespace tarvik
