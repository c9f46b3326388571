// The window around an embedded object kept in a table field. Objects cannot be embedded and
// edited in place here: the window keeps the stored object, opens it with its program through
// a file in the user's private temporary folder, and takes the file back when it changed.
// Inserting a new object is not available.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QLabel;

namespace tarvik {

class TStream;

class TOleContainerForm : public QDialog {
public:
    explicit TOleContainerForm(QWidget* Owner = nullptr);
    ~TOleContainerForm() override;

    // Keeps the stream's object (read from its position to its end).
    void SetStream(TStream& Stream);
    // The object as it stands now (changed by its program or deleted).
    const std::vector<uint8_t>& Object() const { return FObject; }
    bool Modified();

    // "&Save and exit": OK when the object was modified, else Cancel.
    void SaveAndExit();
    // Writes the object to the private folder and opens it with its program.
    void OpenObject();
    void DeleteObject();
    void ShowProperties();

    QLabel* OleContainer;
    QAction *SaveAndExitItem, *OpenItem, *InsertObjectItem, *DeleteObjectItem, *PropertiesItem, *ExitItem;

private:
    std::vector<uint8_t> FObject;
    std::string FFileName;  // the opened copy, empty until opened
    bool FModified = false;

    void ShowState();
    // Takes back the opened copy when its program changed it.
    void TakeBackChanges();
};

// The kind of a stored object from its first bytes, as a file extension with its dot (".pdf",
// ".doc", ".png" ...), ".bin" when unknown.
std::string ObjectFileExtension(const std::vector<uint8_t>& Object);

}  // namespace tarvik
