/*
 * Holds an embedded object as plain bytes and lets the user open, delete or inspect it. SetStream
 * fills FObject; OpenObject writes it once to a file and starts that file's program. There is no
 * signal back from the program, so Modified and ShowProperties compare the file with FObject when
 * they are called and take over any difference. The dialog's result tells the caller whether
 * Object() is worth storing again.
 */
#include "documents/forms/OleContainer.h"

#include "documents/ShellFiles.h"
#include "documents/StoreSupport.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace tarvik {

std::string ObjectFileExtension(const std::vector<uint8_t>& Object) {
    struct TMagic {
        const char* Bytes;
        size_t Size;
        const char* Extension;
    };
    static const TMagic kMagics[] = {
        {"%PDF", 4, ".pdf"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, ".doc"},
        {"PK\x03\x04", 4, ".zip"},
        {"\x89PNG", 4, ".png"},
        {"\xFF\xD8\xFF", 3, ".jpg"},
        {"GIF8", 4, ".gif"},
        {"BM", 2, ".bmp"},
        {"{\\rtf", 5, ".rtf"},
        {"RIFF", 4, ".wav"},
    };
    // The first matching entry wins. The length is tested before the comparison, so an object
    // shorter than a signature is never read past its end; one of two bytes can match just the
    // two-byte entry.
    for (const TMagic& m : kMagics)
        if (Object.size() >= m.Size && std::memcmp(Object.data(), m.Bytes, m.Size) == 0) return m.Extension;
    return ".bin";
}

TOleContainerForm::TOleContainerForm(QWidget* Owner) : QDialog(Owner) {
    auto* menuBar = new QMenuBar(this);
    QMenu* file = menuBar->addMenu("&File");
    SaveAndExitItem = AddCommand(file, "&Save and exit", this, [this] { SaveAndExit(); });
    OpenItem = AddCommand(file, "&Open with its program", this, [this] { OpenObject(); });
    InsertObjectItem = file->addAction("&Insert object...");
    // Objects are not created here: there is no object server to insert one from.
    InsertObjectItem->setEnabled(false);
    DeleteObjectItem = AddCommand(file, "&Delete object", this, [this] { DeleteObject(); });
    PropertiesItem = AddCommand(file, "Object &properties...", this, [this] { ShowProperties(); });
    ExitItem = AddCommand(file, "E&xit", this, [this] { reject(); });
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    OleContainer = new QLabel(scroll);
    OleContainer->setAlignment(Qt::AlignCenter);
    scroll->setWidget(OleContainer);
    scroll->setWidgetResizable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menuBar);
    layout->addWidget(scroll);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(screen->availableGeometry().size() * 2 / 3);
        // Centring uses the window's own rectangle, so it has to follow the resize.
        move(screen->availableGeometry().center() - rect().center());
    }
    ShowState();
}

// The opened copy lives no longer than the window.
TOleContainerForm::~TOleContainerForm() {
    if (!FFileName.empty()) ::unlink(FFileName.c_str());
}

void TOleContainerForm::SetStream(TStream& Stream) {
    // With 100 bytes in the stream and the position at 40, the object is the last 60 bytes. A
    // position past the end counts as an empty object.
    const int64_t remaining = std::max<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0);
    FObject.assign(size_t(remaining), 0);
    if (remaining > 0) Stream.ReadBuffer(FObject.data(), remaining);
    FModified = false;
    ShowState();
}

void TOleContainerForm::ShowState() {
    const bool has = !FObject.empty();
    OleContainer->setText(has ? QStr("Stored object, " + std::to_string(FObject.size()) + " bytes (" +
                                     ObjectFileExtension(FObject).substr(1) + ")")
                              : QStr("No object"));
    OpenItem->setEnabled(has);
    DeleteObjectItem->setEnabled(has);
    PropertiesItem->setEnabled(has);
}

void TOleContainerForm::OpenObject() {
    if (FObject.empty()) return;
    // The file is written on the first opening only. Later openings reuse it, so changes already
    // saved by the program are not overwritten.
    if (FFileName.empty()) {
        const std::string folder = TarvikDocsFolder();
        std::string name = "object" + ObjectFileExtension(FObject);
        // Another object's file may have the same name, so candidates are tried until one is free.
        for (std::error_code ec; std::filesystem::exists(folder + "/" + name, ec);) name = NextCandidateName(name);
        FFileName = folder + "/" + name;
        WriteWholeFile(FFileName, FObject.data(), FObject.size());
    }
    ShellOpenFile(FFileName);
}

// The whole contents are compared, so saving the file without a change does not count as a
// modification. If the file has vanished, the object stays as it was last known.
void TOleContainerForm::TakeBackChanges() {
    if (FFileName.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(FFileName, ec)) return;
    std::vector<uint8_t> now = ReadWholeFile(FFileName);
    if (now != FObject) {
        FObject = std::move(now);
        FModified = true;
    }
}

// FModified stays set once a change was seen, until SetStream loads another object.
bool TOleContainerForm::Modified() {
    TakeBackChanges();
    return FModified;
}

void TOleContainerForm::SaveAndExit() {
    if (Modified()) accept();
    else reject();
}

void TOleContainerForm::DeleteObject() {
    if (FObject.empty()) return;
    FObject.clear();
    FModified = true;
    if (!FFileName.empty()) {
        ::unlink(FFileName.c_str());
        // Forgetting the name matters as much as removing the file: TakeBackChanges then has
        // nothing to read and cannot bring the deleted object back. FModified makes the empty
        // object count as a change to save.
        FFileName.clear();
    }
    ShowState();
}

void TOleContainerForm::ShowProperties() {
    // Kind and size should describe what the program last saved, not the bytes first loaded.
    TakeBackChanges();
    UIServices().MessageDlg("Kind: " + ObjectFileExtension(FObject).substr(1) + "\nSize: " +
                                std::to_string(FObject.size()) + " bytes",
                            mtInformation, mbOK);
}

}  // namespace tarvik
