// The registry-style settings over the INI store and over the in-memory store.
#include "platform/gui/QtServices.h"
#include "platform/os/Registry.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace tarvik;

namespace {

// Each store kind runs the same cases; "restart" makes a new store on the same data.
struct StoreKind {
    const char* Name;
    std::function<std::unique_ptr<TSettingsStore>()> Make;
    bool SurvivesRestart;
};

}  // namespace

// The integer parameter picks the store: 0 is the INI file, 1 the in-memory store. Googletest
// builds a new fixture for each test, so the scratch folder and the memory store start fresh and
// no case sees the values of another. Within one test, Open may be called repeatedly and each call
// reaches the same data.
class SettingsStores : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        FFile = FScratch.Path("tarvik-gis/tarvik-gis.ini");
        FMemory = std::make_shared<TMemorySettingsStore>();
    }
    bool IsIni() const { return GetParam() == 0; }
    // For the INI kind a restart is a second store object on the same file. Callers let the first
    // store go out of scope before they open the next one, so the second has to find everything in
    // the file. A TRegistry is declared after the store it refers to and is therefore destroyed
    // before it.
    std::unique_ptr<TSettingsStore> Open() {
        if (IsIni()) return std::make_unique<TQtSettingsStore>(FFile);
        // The in-memory store "restarts" as the same object.
        struct Shared : TSettingsStore {
            // Shared ownership with the fixture keeps the data alive when a wrapper is destroyed,
            // so the next wrapper from Open finds the same keys.
            std::shared_ptr<TMemorySettingsStore> S;
            bool KeyExists(const std::string& k) override { return S->KeyExists(k); }
            void CreateKey(const std::string& k) override { S->CreateKey(k); }
            bool DeleteKey(const std::string& k) override { return S->DeleteKey(k); }
            std::vector<std::string> KeyNames(const std::string& k) override { return S->KeyNames(k); }
            std::vector<std::string> ValueNames(const std::string& k) override { return S->ValueNames(k); }
            bool ReadValue(const std::string& k, const std::string& n, TRegValue& v) override {
                return S->ReadValue(k, n, v);
            }
            void WriteValue(const std::string& k, const std::string& n, const TRegValue& v) override {
                S->WriteValue(k, n, v);
            }
            bool DeleteValue(const std::string& k, const std::string& n) override {
                return S->DeleteValue(k, n);
            }
        };
        auto s = std::make_unique<Shared>();
        s->S = FMemory;
        return s;
    }

    TScratchFolder FScratch{"tarvik-settings"};
    std::string FFile;
    std::shared_ptr<TMemorySettingsStore> FMemory;
};

TEST_P(SettingsStores, ValuesKeepTheirKindAcrossARestart) {
    uint8_t record[36];
    // The sum is cut to eight bits: byte 0 is 200, byte 7 is 249, and byte 8 comes to 256 and
    // wraps to 0. The record thus mixes high bytes, low bytes and zeros.
    for (int i = 0; i < 36; ++i) record[i] = static_cast<uint8_t>(i * 7 + (i == 5 ? 0 : 200));
    record[10] = 0;  // embedded zero bytes survive
    record[11] = '\n';
    {
        auto store = Open();
        TRegistry reg(*store);
        // The second argument asks for the key to be created when it is absent. The path starts
        // with a backslash here and without one after the restart; with no key open, both name the
        // same key.
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\Screen", true));
        reg.WriteBinaryData("Position", record, sizeof record);
        reg.WriteInteger("Left", -120);
        // As a signed 32-bit value this is -16. The check below casts it back to unsigned to show
        // that the top bits survive.
        reg.WriteInteger("Big", static_cast<int32_t>(0xFFFFFFF0u));
        // Comma, quotes, slash and backslash can all carry meaning in a settings file, so the
        // store has to keep them as plain text.
        reg.WriteString("Title", "Map, \"main\" / 1 \\ 2");
        reg.WriteString("Looks like a number", "42");
        // The INI file writes integers with this very prefix, so the string must be stored in a
        // way that does not turn it into the integer 7.
        reg.WriteString("Tricky", "dword:7");
        reg.WriteFloat("Scale", 0.25);
        reg.WriteBool("Maximized", true);
        reg.CloseKey();
    }
    auto store = Open();
    TRegistry reg(*store);
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Tarvik GIS\\Screen"));
    uint8_t back[36] = {};
    EXPECT_EQ(reg.ReadBinaryData("Position", back, sizeof back), 36);
    EXPECT_EQ(std::memcmp(back, record, 36), 0);
    EXPECT_EQ(reg.GetDataSize("Position"), 36);
    EXPECT_EQ(reg.ReadInteger("Left"), -120);
    EXPECT_EQ(static_cast<uint32_t>(reg.ReadInteger("Big")), 0xFFFFFFF0u);
    EXPECT_EQ(reg.ReadString("Title"), "Map, \"main\" / 1 \\ 2");
    EXPECT_EQ(reg.GetDataType("Looks like a number"), rdString);
    EXPECT_EQ(reg.ReadString("Looks like a number"), "42");
    EXPECT_EQ(reg.ReadString("Tricky"), "dword:7");
    EXPECT_EQ(reg.GetDataType("Left"), rdInteger);
    EXPECT_EQ(reg.GetDataType("Position"), rdBinary);
    EXPECT_DOUBLE_EQ(reg.ReadFloat("Scale"), 0.25);
    EXPECT_TRUE(reg.ReadBool("Maximized"));
    // Reading a missing string or binary value gives an empty result and no exception, unlike
    // ReadInteger, which throws for a missing value in the next test.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_EQ(reg.ReadBinaryData("Missing", back, sizeof back), 0);
    EXPECT_EQ(reg.GetDataType("Missing"), rdUnknown);
    if (IsIni()) {
        EXPECT_TRUE(QFile::exists(QString::fromStdString(FFile)));
    }
}

TEST_P(SettingsStores, ErrorsOfTheRegistry) {
    auto store = Open();
    TRegistry reg(*store);
    ASSERT_TRUE(reg.OpenKey("Software\\Tarvik GIS", true));
    reg.WriteString("Name", "x");
    // The length of 10 leaves out the literal's terminating zero.
    reg.WriteBinaryData("Blob", "0123456789", 10);
    struct Case {
        std::function<void()> Call;
        const char* Message;
    };
    // Four bytes cannot hold the ten of Blob. The read must throw instead of handing back a
    // shortened value.
    char small[4];
    // A missing value and a buffer that is too small share the "Failed to get data" message; a
    // value of another kind gives "Invalid data type".
    const Case cases[] = {
        {[&] { reg.ReadInteger("Nothing"); }, "Failed to get data for 'Nothing'"},
        {[&] { reg.ReadInteger("Name"); }, "Invalid data type for 'Name'"},
        {[&] { reg.ReadFloat("Name"); }, "Invalid data type for 'Name'"},
        {[&] { reg.ReadBinaryData("Blob", small, sizeof small); }, "Failed to get data for 'Blob'"},
        {[&] { reg.ReadString("Blob"); }, "Invalid data type for 'Blob'"},
    };
    for (const Case& c : cases) {
        try {
            c.Call();
            // Reached only when the call returned normally, which would otherwise let the case
            // pass without any check.
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // A path without a leading backslash is taken relative to the open key, so the key is closed
    // before the same path is opened again.
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Tarvik GIS"));
    EXPECT_THROW(reg.WriteString("Name", "y"), ERegistryException);
}

TEST_P(SettingsStores, SubkeysAndDeletion) {
    {
        auto store = Open();
        TRegistry reg(*store);
        // Without the create flag an absent key is not an error: OpenKey returns false, and the
        // next line creates the key together with its missing parents.
        EXPECT_FALSE(reg.OpenKey("Software\\Tarvik GIS\\GPS", false));
        ASSERT_TRUE(reg.OpenKey("Software\\Tarvik GIS\\GPS", true));
        reg.WriteInteger("Port", 3);
        reg.WriteString("Device", "/dev/ttyUSB0");
        // The leading backslash is needed because GPS is still open; without it the new key would
        // be looked for below GPS.
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\CSV", true));
        reg.WriteString("Separator", ";");
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\Empty", true));
        EXPECT_TRUE(reg.KeyExists("\\Software\\Tarvik GIS\\Empty"));
        // The parents Other and Deep come into being with Level, and deleting Other removes the
        // whole branch.
        ASSERT_TRUE(reg.CreateKey("\\Other\\Deep\\Level"));
        EXPECT_TRUE(reg.KeyExists("\\Other\\Deep"));
        EXPECT_TRUE(reg.DeleteKey("\\Other"));
        EXPECT_FALSE(reg.KeyExists("\\Other\\Deep\\Level"));
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS", false));
        // The vectors are compared in order, so the names must come back sorted, not in the order
        // of creation (GPS, CSV, Empty). Only direct subkeys are listed, and a key without values
        // counts too.
        EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"CSV", "Empty", "GPS"}));
        EXPECT_TRUE(reg.HasSubKeys());
        ASSERT_TRUE(reg.OpenKey("GPS", false));  // relative to the open key
        EXPECT_EQ(reg.CurrentPath(), "Software\\Tarvik GIS\\GPS");
        EXPECT_TRUE(reg.DeleteValue("Port"));
        EXPECT_FALSE(reg.DeleteValue("Port"));
        EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Device"});
        reg.CloseKey();
        EXPECT_TRUE(reg.DeleteKey("\\Software\\Tarvik GIS\\CSV"));
        EXPECT_FALSE(reg.DeleteKey("\\Software\\Tarvik GIS\\CSV"));
        EXPECT_FALSE(reg.KeyExists("\\Software\\Tarvik GIS\\CSV"));
    }
    auto store = Open();
    TRegistry reg(*store);
    EXPECT_TRUE(reg.KeyExists("\\Software\\Tarvik GIS\\GPS"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Tarvik GIS\\CSV"));
    ASSERT_TRUE(reg.OpenKey("Software\\Tarvik GIS\\GPS", false));
    EXPECT_FALSE(reg.ValueExists("Port"));
    EXPECT_EQ(reg.ReadString("Device"), "/dev/ttyUSB0");
    // Deleting a key takes its subkeys with it.
    reg.CloseKey();
    // The path is relative, so it reaches the top-level key only because no key is open any more.
    EXPECT_TRUE(reg.DeleteKey("Software"));
    EXPECT_FALSE(reg.KeyExists("Software\\Tarvik GIS\\GPS"));
}

INSTANTIATE_TEST_SUITE_P(IniAndMemory, SettingsStores, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             // The returned text becomes the last part of the test name, so a
                             // failure shows which store it concerns.
                             return std::string(i.param == 0 ? "Ini" : "Memory");
                         });

TEST(Settings, DefaultFileFollowsXdgConfigHome) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/some/where");
    EXPECT_EQ(TQtSettingsStore::DefaultFileName(), "/some/where/tarvik-gis/tarvik-gis.ini");
    // A relative path in this variable is passed over, and the default falls back to .config under
    // HOME. HOME is filled in when empty so that the expected path has a folder to start from.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    qputenv("HOME", qgetenv("HOME").isEmpty() ? QByteArray("/root") : qgetenv("HOME"));
    EXPECT_EQ(TQtSettingsStore::DefaultFileName(),
              std::string(qgetenv("HOME").constData()) + "/.config/tarvik-gis/tarvik-gis.ini");
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(Settings, InstalledStoreWritesTheIniFile) {
    // The application installed the INI store under the test's own XDG_CONFIG_HOME.
    {
        // Without an argument the registry works on the installed store. It is destroyed at the
        // end of the block, and by then the value must be in the file that is read below.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Tarvik GIS\\Colours", true));
        reg.WriteInteger("Custom1", 0x123456);
    }
    QFile file(QString::fromStdString(TQtSettingsStore::DefaultFileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file holds integers in decimal: 0x123456 is 18 * 65536 + 52 * 256 + 86 = 1193046.
    EXPECT_TRUE(text.contains("Custom1=dword:1193046")) << text.constData();
    EXPECT_TRUE(text.contains("Colours")) << text.constData();
}

namespace {

// The 36-byte record the main window keeps of its placement.
void FillRecord(uint8_t (&record)[36]) {
    // The bytes run from 255 down to 80. Being computed, they are the same in the writing and the
    // reading process, which share no memory.
    for (int i = 0; i < 36; ++i) record[i] = static_cast<uint8_t>(255 - i * 5);
    record[3] = 0;
}

}  // namespace

// Runs only as a child process of the test below: one phase of a program run.
TEST(SettingsRestart, DISABLED_Child) {
    // Any phase other than "write" takes the reading branch.
    const QByteArray phase = qgetenv("TARVIK_TEST_CHILD");
    uint8_t record[36];
    FillRecord(record);
    TRegistry reg;
    if (phase == "write") {
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\Screen", true));
        reg.WriteBinaryData("MainForm", record, sizeof record);
        reg.CloseKey();
    } else {
        ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Tarvik GIS\\Screen"));
        uint8_t back[36] = {};
        ASSERT_EQ(reg.ReadBinaryData("MainForm", back, sizeof back), 36);
        EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);
    }
}

TEST(SettingsRestart, BinaryRecordSurvivesARestartOfTheProgram) {
    const TScratchFolder scratch("tarvik-restart");
    const QString dir = QString::fromStdString(scratch.Dir());
    // Starts this same test program as a child and waits for it, so each phase has its own process
    // and only the file connects them.
    auto run = [&](const char* phase) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVIK_TEST_CHILD", phase);
        // Both children get the same scratch folder, so the second finds what the first wrote and
        // the user's own settings stay untouched.
        env.insert("XDG_CONFIG_HOME", dir + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        // The DISABLED_ prefix keeps the child test out of ordinary runs; the filter selects it
        // alone and the second switch lets it run.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SettingsRestart.DISABLED_Child", "--gtest_also_run_disabled_tests"});
        EXPECT_TRUE(child.waitForFinished(60000));
        // Googletest exits with 0 only when the selected tests passed, so a failed check in the
        // child shows up here along with its output.
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    };
    run("write");
    EXPECT_TRUE(QFile::exists(dir + "/config/tarvik-gis/tarvik-gis.ini"));
    run("read");
}
