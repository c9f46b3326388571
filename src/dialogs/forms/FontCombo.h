// The typeface list of the font dialog: the installed typefaces, sorted, each drawn in its own
// face; Typeface is the chosen one.
#pragma once

#include <QComboBox>
#include <QFont>

#include <functional>
#include <string>

namespace tarvik {

class TFontComboBox : public QComboBox {
public:
    explicit TFontComboBox(QWidget* Parent = nullptr);

    const std::string& Typeface() const { return FTypeface; }
    // Selects the first typeface equal to Value ignoring case and keeps Value as given; a name
    // that matches none leaves nothing selected and the typeface empty.
    void SetTypeface(const std::string& Value);
    // The styles of the control's own font (bold, italic ...).
    QFont::Style FontStyle() const { return FFontStyle; }
    void SetFontStyle(QFont::Style Value);
    void SetFontWeight(QFont::Weight Value);

    // Called after the user's choice changed Typeface.
    std::function<void()> OnChange;

private:
    std::string FTypeface;
    QFont::Style FFontStyle = QFont::StyleNormal;
    bool FSetting = false;
};

}  // namespace tarvik
