// The host frame: its command line and start-up, the suite's servers it runs, the views it drives
// through their life cycle, its navigation history, accelerators and menu tree, the order in which
// it closes, and the program rendering its window where there is no display.
#include "dbfile.h"
#include "demodata.h"
#include "fakeview.h"
#include "framestartpage.h"
#include "framewindow.h"
#include "framehost.h"
#include "framestartup.h"
#include "qvcomserver.h"
#include "qvregistry.h"
#include "qvregvalue.h"
#include "qvrunning.h"
#include "utf.h"
#include "qvsecint.h"
#include "qvui.h"
#include "scripted.h"
#include "tempdir.h"
#include "utf.h"
#include "wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sqlite3.h>
#include <set>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace frametest {
namespace {

constexpr CLSID CLSID_FakeView = qv::MakeGuid("7E1F3A22-9B4C-4D55-8E61-2A0B3C4D5E61");
constexpr CLSID CLSID_FakeServerA = qv::MakeGuid("7E1F3A22-9B4C-4D55-8E61-2A0B3C4D5E62");
constexpr CLSID CLSID_FakeServerB = qv::MakeGuid("7E1F3A22-9B4C-4D55-8E61-2A0B3C4D5E63");

std::wstring Str(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

void SqliteFile(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        backend.OnFailure([](const std::string& message) { ADD_FAILURE() << message; });
        host = new CQvFrameHost;
        ASSERT_EQ(host->RegisterAsFrame(), S_OK);
    }
    void TearDown() override {
        host->CloseAll();
        if (sinkCookie) AfxConnectionUnadvise(FrameUnknown(), IID_IQvFControlSink, sink.Unknown(), FALSE, sinkCookie);
        if (listCookie) AfxConnectionUnadvise(FrameUnknown(), IID_IQvFServerListSink, sink.Unknown(), FALSE, listCookie);
        delete host;
        qv::RevokeAllRunningServers();
    }
    IUnknown* FrameUnknown() { return host->GetInterface(&IID_IUnknown); }
    template <class I>
    I* Interface(const IID& iid) {
        return static_cast<I*>(host->GetInterface(&iid));
    }
    void ConnectSink() {
        ASSERT_TRUE(AfxConnectionAdvise(FrameUnknown(), IID_IQvFControlSink, sink.Unknown(), FALSE, &sinkCookie));
        ASSERT_TRUE(AfxConnectionAdvise(FrameUnknown(), IID_IQvFServerListSink, sink.Unknown(), FALSE, &listCookie));
    }

    qvtest::TempDir dir;
    qvtest::ScopedEnv registry{"QV_REGISTRY", dir.file("registry.db")};
    qv::ScriptedInteraction backend;
    qv::ScopedInteraction interaction{&backend};
    CQvFrameHost* host = nullptr;
    CallLog log;
    // Views made on the heap; their last release only logs, so they end with the test.
    std::vector<std::unique_ptr<FakeView>> views;
    FakeSink sink;
    DWORD sinkCookie = 0;
    DWORD listCookie = 0;
};

// ---- start-up

TEST(FrameStartup, TheCommandLineIsReadAndWrongArgumentsAreRefused) {
    QvFrameOptions options;
    std::string error;
    ASSERT_TRUE(QvFrameParseArguments({"--db", "kurse.sqlite", "--central", "--user", "Kursleiter", "--screenshot",
                                       "frame.png"},
                                      options, &error));
    EXPECT_EQ(options.database, "kurse.sqlite");
    EXPECT_TRUE(options.central);
    EXPECT_EQ(options.user, "Kursleiter");
    EXPECT_EQ(options.screenshot, "frame.png");
    EXPECT_EQ(QvFrameUser(options), "Kursleiter");

    QvFrameOptions joined;
    ASSERT_TRUE(QvFrameParseArguments({"--db=kurse 2.sqlite", "--create", "--user=Hans"}, joined, &error)) << error;
    EXPECT_EQ(joined.database, "kurse 2.sqlite");
    EXPECT_TRUE(joined.create);
    EXPECT_EQ(joined.user, "Hans");

    // Each error names the argument that is wrong.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } wrong[] = {
        {{"--db"}, "--db needs a value (--db PATH)"},
        {{"--db="}, "--db needs a value (--db PATH)"},
        {{"--db", "--central"}, "--db needs a value (--db PATH)"},
        {{"--user"}, "--user needs a value (--user NAME)"},
        {{"--screenshot"}, "--screenshot needs a value (--screenshot FILE)"},
        {{"--central=1"}, "--central takes no value"},
        {{"--fenster"}, "unknown argument '--fenster'"},
        {{"--create"}, "--create needs --db PATH"},
    };
    for (const auto& w : wrong) {
        QvFrameOptions other;
        EXPECT_FALSE(QvFrameParseArguments(w.args, other, &error)) << w.args[0];
        EXPECT_EQ(error, w.error);
        EXPECT_FALSE(other.central);
    }
}

TEST(FrameStartup, TheDemoDatabaseIsMadeOnFirstUseAndAGivenOneMustExist) {
    qvtest::TempDir dir;
    qvtest::ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
    QvFrameOptions options;
    std::string path, message;
    // An empty file in its place counts as missing.
    std::filesystem::create_directories(dir.file("data/qovaro"));
    std::ofstream(dir.file("data/qovaro/nq2.sqlite")).flush();
    ASSERT_TRUE(QvFramePrepareDatabase(options, &path, &message)) << message;
    EXPECT_EQ(path, dir.file("data") + "/qovaro/nq2.sqlite");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(message.find("demo database made"), std::string::npos);
    EXPECT_TRUE(qv::suite::InspectDatabaseFile(path).foreignObjects.empty()) << "the suite's own objects are not named";
    const auto written = std::filesystem::last_write_time(path);
    message.clear();
    ASSERT_TRUE(QvFramePrepareDatabase(options, &path, &message));
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(std::filesystem::last_write_time(path), written);

    options.database = dir.file("fehlt.sqlite");
    EXPECT_FALSE(QvFramePrepareDatabase(options, &path, &message));
    EXPECT_NE(message.find("--create"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(dir.file("fehlt.sqlite")));
    options.create = true;
    bool readOnly = true;
    ASSERT_TRUE(QvFramePrepareDatabase(options, &path, &message, &readOnly)) << message;
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(qv::suite::InspectDatabaseFile(path).kind, qv::suite::DatabaseKind::Suite);

    // A server's address is passed on as it stands, not made into a file below the working folder
    // (a server that does not answer refuses the start with its reason), and the profiles name it
    // without the file scheme.
    for (const char* server : {"postgresql://qv:secret@127.0.0.1:1/nq2", "Postgres://127.0.0.1:1/nq2"}) {
        options.database = server;
        message.clear();
        EXPECT_FALSE(QvFramePrepareDatabase(options, &path, &message)) << server;
        EXPECT_FALSE(message.empty()) << server;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_EQ(path, server);
        QvFrameConfigure(path, false);
        CString value;
        ASSERT_TRUE(CQvRegistry::GetValue(L"Software\\Qovaro\\QvDBServer\\Qovaro.NQ2", L"DBConnection", value));
        EXPECT_EQ(value, CString(qv::FromUtf8(server).c_str()));
    }
    EXPECT_FALSE(std::filesystem::exists("postgresql:"));
    EXPECT_FALSE(std::filesystem::exists("Postgres:"));
}

TEST_F(Frame, ConfigurationNamesTheDatabaseForBothProfilesAndTheInstallationKind) {
    QvFrameConfigure("/daten/kurse.sqlite", true);
    for (const wchar_t* profile : {L"Qovaro.NQ2", L"Qovaro.QvPool"}) {
        CString value;
        ASSERT_TRUE(CQvRegistry::GetValue((CString(L"Software\\Qovaro\\QvDBServer\\") + profile).GetString(),
                                          L"DBConnection", value));
        EXPECT_EQ(value, L"sqlite:/daten/kurse.sqlite");
    }
    DWORD central = 0;
    ASSERT_TRUE(CQvRegistry::GetValue(L"Software\\Qovaro\\NQ2", L"EnterpriseEdition", central, HKEY_LOCAL_MACHINE));
    EXPECT_EQ(central, 1u);
    QvFrameConfigure("/daten/kurse.sqlite", false);
    CQvRegistry::GetValue(L"Software\\Qovaro\\NQ2", L"EnterpriseEdition", central, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(central, 0u);
}

TEST_F(Frame, TheSuitesServersStartInOrderAndTheUserIsSignedIn) {
    qvtest::ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
    std::string path, message;
    ASSERT_TRUE(QvFramePrepareDatabase(QvFrameOptions{}, &path, &message)) << message;
    QvFrameConfigure(path, false);
    CQvRegistry::SetValue(L"Software\\Qovaro\\QvWebServer", L"Port", DWORD(0));
    ASSERT_FALSE(QvFrameServerLibraries().empty());
    EXPECT_TRUE(QvFrameRegisterLibraries(QvFrameServerLibraries()).empty());
    EXPECT_TRUE(QvFrameRegisterLibraries(QvFrameModuleLibraries()).empty());

    QvFrameStartServers(*host, "Kursleiter");
    for (const auto& [progId, hr] : host->FailedServers()) ADD_FAILURE() << progId.ToUtf8() << " " << hr;
    std::vector<CString> expected(QvFrameServerOrder().begin(), QvFrameServerOrder().end());
    EXPECT_EQ(host->RunningServers(), expected);

    IQvSecUser* user = nullptr;
    ASSERT_EQ(QueryCOMServer(QVSECSERVER_PROGID, IID_IQvSecUser, reinterpret_cast<void**>(&user)), S_OK);
    BSTR name = nullptr, id = nullptr;
    long number = 0;
    ASSERT_EQ(user->GetUser(&name, &id, &number), S_OK);
    EXPECT_EQ(Str(name), L"Kursleiter");
    SysFreeString(name);
    SysFreeString(id);
    user->Release();

    // The course module's view is registered and opened by default.
    EXPECT_EQ(QvFrameOpenViews(*host), std::vector<CString>{CString(L"Qovaro.NQ2.KursView")});

    host->CloseAll();
    EXPECT_TRUE(host->RunningServers().empty());
    EXPECT_FALSE(QvIsCOMServerLoaded(L"Qovaro.QvDBServer"));
    IUnknown* frame = nullptr;
    EXPECT_EQ(GetFrameIUnk(&frame), E_FAIL);
}

TEST_F(Frame, TheStartPageShowsTheDatabaseServerFailedWhenItsDatabaseCannotBeRead) {
    ASSERT_TRUE(qv::ui::EnsureApplication());
    EXPECT_TRUE(QvFrameRegisterLibraries(QvFrameServerLibraries()).empty());
    const std::string good = dir.file("kurse.sqlite");
    std::string error;
    ASSERT_TRUE(qv::suite::PrepareSuiteDatabase(good, true, nullptr, &error)) << error;
    // Someone else's trigger and view in the suite's database are named, not refused.
    SqliteFile(good, "CREATE TRIGGER trg_Umbenennen AFTER UPDATE ON Person BEGIN UPDATE Person SET strName = 'X' "
                     "WHERE lPersonID = new.lPersonID; END; CREATE VIEW view_Eigene AS SELECT 1 AS a");
    const std::string foreign = dir.file("fremd.sqlite");
    SqliteFile(foreign, "CREATE TABLE Rezepte (id INTEGER)");

    const std::string archived = dir.file("archiv.sqlite");
    ASSERT_TRUE(qv::suite::PrepareSuiteDatabase(archived, true, nullptr, &error)) << error;
    SqliteFile(archived, "INSERT INTO CustFieldValue (guid, lCFTypeID, lID, strValue) VALUES "
                         "('d4d67d85-dc7a-4f2b-ad40-b0f4bbec5e7d', -1, -1, '12')");

    // A readable database without the archive age is named as missing that setting.
    const struct {
        std::string database;
        const char* state;
        std::vector<std::string> objects;
        bool missing;
    } cases[] = {{good, "läuft", {"trigger trg_Umbenennen", "view view_Eigene"}, true},
                 {foreign, "Fehler: Datenbank nicht lesbar", {}, false},
                 {archived, "läuft", {}, false}};
    for (const auto& c : cases) {
        QvFrameOptions options;
        options.database = c.database;
        std::string path, message;
        EXPECT_EQ(QvFramePrepareDatabase(options, &path, &message), c.database != foreign) << message;
        EXPECT_EQ(QvFrameForeignObjects(), c.objects);
        QvFrameConfigure(c.database, false);
        ASSERT_EQ(host->StartServer(L"Qovaro.QvDBServer"), S_OK);
        CQvFrameStartPage page(host, QvFrameSettings{QString::fromStdString(c.database), QString::fromUtf8("Admin")});
        auto* servers = page.findChildren<QTreeWidget*>().value(0);
        ASSERT_TRUE(servers);
        ASSERT_EQ(servers->topLevelItemCount(), 1);
        EXPECT_EQ(servers->topLevelItem(0)->text(2).toStdString(), c.state) << c.database;
        auto* named = page.findChild<QLabel*>(QString::fromUtf8("foreignObjects"));
        EXPECT_EQ(named != nullptr, !c.objects.empty()) << c.database;
        for (const std::string& object : c.objects)
            if (named) {
                EXPECT_TRUE(named->text().contains(QString::fromStdString(object))) << object;
            }
        QString text;
        for (QLabel* label : page.findChildren<QLabel*>()) text += label->text();
        EXPECT_EQ(text.contains(QString::fromUtf8("Fehlende Einstellung:</b></td><td>Archivalter der Kursanmeldungen")),
                  c.missing)
            << c.database << text.toStdString();
        host->CloseAll();
    }
}

// ---- the frame's side of the interfaces

TEST_F(Frame, AViewIsStartedShownAndLabelledThroughItsInterfaces) {
    auto* view = views.emplace_back(std::make_unique<FakeView>("view", log, CLSID_FakeView, L"Ausbildung")).get();
    ASSERT_EQ(host->AddView(L"Qovaro.Test.View", view->Init()), S_OK);
    // No pane yet: the view's window, and with it the rest of its start, waits for the first showing.
    EXPECT_EQ(log, (CallLog{"view:CanLoad", "view:Init(1)"}));
    const QvFrameView* entry = host->FindView(L"qovaro.test.view");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->strCaption, L"Ausbildung");
    EXPECT_EQ(entry->strGroup, L"Hauptmodule");
    EXPECT_EQ(entry->lValue, 10);

    log.clear();
    const HWND pane = reinterpret_cast<HWND>(0x1234);
    ASSERT_EQ(host->ActivateView(L"Qovaro.Test.View", pane, RECT{0, 0, 400, 300}), S_OK);
    ASSERT_EQ(host->ActivateView(L"Qovaro.Test.View", pane, RECT{0, 0, 500, 300}), S_OK);
    EXPECT_EQ(log, (CallLog{"view:CreateView", "view:UpAndRunning", "view:AsyncInit", "view:MoveView",
                            "view:ShowView(1)", "view:MoveView", "view:ShowView(1)"}));
    EXPECT_EQ(view->parent, pane);
    EXPECT_EQ(view->lastMove.right, 500);
    EXPECT_EQ(host->ActiveView(), entry);

    IQvFViewbar* viewbar = Interface<IQvFViewbar>(IID_IQvFViewbar);
    IQvFViewbarItem* item = nullptr;
    ASSERT_EQ(viewbar->GetItem(view->Identity(), &item), S_OK);
    BSTR caption = nullptr;
    item->get_Caption(&caption);
    EXPECT_EQ(Str(caption), L"Ausbildung");
    SysFreeString(caption);
    EXPECT_EQ(item->put_Access(FALSE), S_OK);
    EXPECT_FALSE(entry->pItem->m_bAccess);
    item->Release();
    FakeServer stranger("stranger", log);
    EXPECT_EQ(viewbar->GetItem(&stranger, &item), E_INVALIDARG);
}

TEST_F(Frame, TheServerListReleasesAViewAndTellsItsSinks) {
    ConnectSink();
    auto* view = views.emplace_back(std::make_unique<FakeView>("view", log, CLSID_FakeView, L"Ausbildung")).get();
    ASSERT_EQ(host->AddView(L"Qovaro.Test.View", view->Init()), S_OK);
    ASSERT_EQ(host->ActivateView(L"Qovaro.Test.View", nullptr, RECT{}), S_OK);
    const int changes = sink.listChanges;
    IQvFServerList* list = Interface<IQvFServerList>(IID_IQvFServerList);
    EXPECT_EQ(list->IsServerAvailable(CLSID_FakeView), S_OK);
    EXPECT_EQ(list->IsServerAvailable(CLSID_FakeServerA), S_FALSE);

    log.clear();
    ASSERT_EQ(list->ReleaseServer(CLSID_FakeView), S_OK);
    EXPECT_EQ(log, (CallLog{"view:ShowView(0)", "view:Close", "view:ReleaseServers", "view:gone"}));
    EXPECT_EQ(host->FindView(L"Qovaro.Test.View"), nullptr);
    EXPECT_EQ(list->IsServerAvailable(CLSID_FakeView), S_FALSE);
    EXPECT_GT(sink.listChanges, changes);
    EXPECT_EQ(list->ReleaseServer(CLSID_FakeView), S_FALSE);
}

TEST_F(Frame, EverythingClosesInOrderViewsFirstThenTheServersLastStartedFirst) {
    FakeServer a("database", log, CLSID_FakeServerA), b("events", log, CLSID_FakeServerB);
    ASSERT_EQ(host->OfferServer(L"Qovaro.Test.A", CLSID_FakeServerA, &a, true), S_OK);
    ASSERT_EQ(host->OfferServer(L"Qovaro.Test.B", CLSID_FakeServerB, &b, true), S_OK);
    auto* view = views.emplace_back(std::make_unique<FakeView>("view", log, CLSID_FakeView, L"Ausbildung")).get();
    ASSERT_EQ(host->AddView(L"Qovaro.Test.View", view->Init()), S_OK);
    ASSERT_EQ(host->ActivateView(L"Qovaro.Test.View", nullptr, RECT{}), S_OK);
    log.clear();
    host->CloseAll();
    EXPECT_EQ(log, (CallLog{"view:ShowView(0)", "view:Close", "view:ReleaseServers", "view:gone", "events:Close",
                            "events:ReleaseServers", "database:Close", "database:ReleaseServers"}));
    EXPECT_FALSE(QvIsCOMServerLoaded(L"Qovaro.Test.A"));
    IUnknown* frame = nullptr;
    EXPECT_EQ(GetFrameIUnk(&frame), E_FAIL);
}

TEST_F(Frame, TheNavigationHistoryGoesBackAndForwardAndANewStepCutsTheRest) {
    IQvFFrame* main = Interface<IQvFFrame>(IID_IQvFFrame);
    BOOL can = TRUE;
    main->CanNavigate(-1, &can);
    EXPECT_FALSE(can);
    host->RecordHistory(L"START");
    host->RecordHistory(L"Kurse");
    host->RecordHistory(L"kurse");  // the same step again
    host->RecordHistory(L"Personen");
    EXPECT_EQ(host->History().size(), 3u);
    EXPECT_EQ(host->Navigate(-1), L"Kurse");
    EXPECT_EQ(host->Navigate(-1), L"START");
    EXPECT_EQ(host->Navigate(-1), L"");
    main->CanNavigate(+1, &can);
    EXPECT_TRUE(can);
    EXPECT_EQ(host->Navigate(+1), L"Kurse");
    host->RecordHistory(L"Berichte");
    EXPECT_EQ(host->History(), (std::vector<CString>{L"START", L"Kurse", L"Berichte"}));
    EXPECT_FALSE(host->CanNavigate(+1));
    EXPECT_EQ(main->Navigate(+1), S_FALSE);
}

TEST_F(Frame, AcceleratorsAreTranslatedWhileEnabled) {
    ConnectSink();
    IQvFAccel* accel = Interface<IQvFAccel>(IID_IQvFAccel);
    BSTR name = SysAllocString(L"KURS-AKTUALISIEREN");
    ASSERT_EQ(accel->SetAccel(0, VK_F5, name), S_OK);
    MSG msg;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_F5;
    EXPECT_EQ(accel->TranslateAccel(&msg), S_OK);
    msg.message = WM_KEYUP;
    EXPECT_EQ(accel->TranslateAccel(&msg), S_FALSE);
    msg.message = WM_KEYDOWN;
    ASSERT_EQ(accel->EnableAccel(name, 0, 0), S_OK);
    EXPECT_EQ(accel->TranslateAccel(&msg), S_FALSE);
    EXPECT_EQ(sink.calls, (std::vector<std::wstring>{L"accel:KURS-AKTUALISIEREN"}));
    EXPECT_EQ(accel->RemoveAccel(name), S_OK);
    EXPECT_EQ(accel->RemoveAccel(name), S_FALSE);
    SysFreeString(name);
}

TEST_F(Frame, MenuEntriesOfTheSameNameAreOneAndGoWithTheirLastCreator) {
    IQvFMenu* menu = Interface<IQvFMenu>(IID_IQvFMenu);
    BSTR name = SysAllocString(L"KURS-MENU");
    BSTR item = SysAllocString(L"KURS-NEU");
    IQvFMenuPopup *first = nullptr, *second = nullptr;
    ASSERT_EQ(menu->CreatePopup(name, &first), S_OK);
    ASSERT_EQ(menu->CreatePopup(name, &second), S_OK);
    EXPECT_EQ(first, second);
    IQvFMenuItem* entry = nullptr;
    ASSERT_EQ(first->CreateItem(item, &entry), S_OK);
    entry->Release();
    IQvFMenuPopup* wrongKind = nullptr;
    EXPECT_EQ(menu->CreatePopup(item, &wrongKind), E_FAIL);

    EXPECT_EQ(menu->RemovePopup(name), S_OK);
    EXPECT_NE(host->Menu().Find(L"KURS-MENU"), nullptr);
    EXPECT_EQ(menu->RemovePopup(name), S_OK);
    // The popup goes with what is still in it.
    EXPECT_EQ(host->Menu().Find(L"KURS-MENU"), nullptr);
    EXPECT_EQ(host->Menu().Find(L"KURS-NEU"), nullptr);
    EXPECT_EQ(menu->RemovePopup(name), S_FALSE);
    IQvFMenuItem* missing = nullptr;
    EXPECT_EQ(menu->GetItem(item, &missing), E_INVALIDARG);
    first->Release();
    second->Release();
    SysFreeString(name);
    SysFreeString(item);

    long value = 0;
    Interface<IQvFFrame>(IID_IQvFFrame)->GetFrameValue(&value);
    EXPECT_EQ(value, 1);
}

// ---- the program

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FrameProgram, WithoutADisplayItRendersItsWindowIntoAPicture) {
    qvtest::TempDir dir;
    const std::string shot = dir.file("frame.png");
    const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME=" + dir.file("data") +
                            " QV_REGISTRY=" + dir.file("registry.db") + " ";
    ASSERT_EQ(RunCommand(env + QV_FRAME_PROGRAM " --screenshot " + shot + " > " + dir.file("out.txt") + " 2>&1"), 0);
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 800);
    EXPECT_GE(image.height(), 600);
    // A window and not an empty picture: more than a handful of colours.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10u);

    EXPECT_EQ(RunCommand(env + QV_FRAME_PROGRAM " --fenster > /dev/null 2>&1"), 2);
    EXPECT_EQ(RunCommand(env + QV_FRAME_PROGRAM " > /dev/null 2>&1"), 2);
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string bytes;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        files[entry.path().string()] = bytes;
    }
    return files;
}

std::string ReadText(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FrameProgramDatabase : public ::testing::Test {
protected:
    // Runs the frame on the database; its exit code, stderr in `err`.
    int Run(const std::string& args, std::string* err = nullptr) {
        const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME=" +
                                out.file("data") + " QV_REGISTRY=" + out.file("registry.db") + " ";
        const int code = RunCommand(env + QV_FRAME_PROGRAM " --screenshot " + out.file("frame.png") + " " + args + " > " +
                                    out.file("stdout.txt") + " 2> " + out.file("stderr.txt"));
        if (err) *err = ReadText(out.file("stderr.txt"));
        return code;
    }
    qvtest::TempDir dir;  // the databases
    qvtest::TempDir out;  // everything the program writes
};

TEST_F(FrameProgramDatabase, AFileThatIsNoSuiteDatabaseIsRefusedAndLeftByteForByte) {
    const std::string suite = dir.file("suite.sqlite");
    std::string error;
    ASSERT_TRUE(qv::suite::PrepareSuiteDatabase(suite, true, nullptr, &error)) << error;
    SqliteFile(dir.file("foreign.sqlite"), "CREATE TABLE Rezepte (id INTEGER, name TEXT); INSERT INTO Rezepte VALUES (1, 'Brot')");
    SqliteFile(dir.file("foreign-wal.sqlite"), "PRAGMA journal_mode=WAL; CREATE TABLE Person (id INTEGER)");
    std::filesystem::copy_file(suite, dir.file("version9.sqlite"));
    SqliteFile(dir.file("version9.sqlite"), "PRAGMA user_version = 9; UPDATE System SET lSchemaVersion = 9");
    // A newer program's header counts whatever System says.
    std::filesystem::copy_file(suite, dir.file("header2.sqlite"));
    SqliteFile(dir.file("header2.sqlite"), "PRAGMA user_version = 2");
    // Damaged copies of a database with data: random bytes on a page in the middle and on the root
    // page of the registrations, and the file cut short.
    const std::string filled = out.file("filled.sqlite");
    qv::suite::DemoFileOptions demo;
    demo.path = filled;
    ASSERT_EQ(qv::suite::MakeDemoDatabase(demo, nullptr, &error), qv::suite::DemoFileResult::Built) << error;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(filled.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT rootpage FROM sqlite_master WHERE name = 'PersonKurs'), "
                                     "(SELECT page_count FROM pragma_page_count), (SELECT page_size FROM pragma_page_size)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const long root = sqlite3_column_int(st, 0), pages = sqlite3_column_int(st, 1), pageSize = sqlite3_column_int(st, 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
    auto damage = [&](const char* file, long page) {
        std::filesystem::copy_file(filled, dir.file(file));
        std::mt19937 noise{unsigned(page)};
        std::string bytes(std::size_t(pageSize), '\0');
        for (char& c : bytes) c = char(noise());
        std::fstream f(dir.file(file), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((page - 1) * pageSize);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    };
    damage("page.sqlite", pages / 2);
    damage("root.sqlite", root);
    std::filesystem::copy_file(filled, dir.file("cut.sqlite"));
    std::filesystem::resize_file(dir.file("cut.sqlite"), std::filesystem::file_size(filled) - 1000);
    std::ofstream(dir.file("notiz.txt")) << "Dies ist keine Datenbank, sondern eine Notiz mit genug Text darin.\n";
    std::ofstream(dir.file("leer.sqlite")).flush();
    std::filesystem::create_directory(dir.file("ordner"));

    const struct {
        const char* file;
        const char* message;
        int code;
    } cases[] = {
        {"foreign.sqlite", "is no database of the suite", 1},
        {"foreign-wal.sqlite", "is no database of the suite", 1},
        {"notiz.txt", "is no SQLite database", 1},
        {"ordner", "is a folder", 1},
        {"leer.sqlite", "is empty", 1},
        {"fehlt.sqlite", "does not exist", 1},
        {"version9.sqlite", "has schema version 9; this program works with version 1", 1},
        {"header2.sqlite", "has schema version 2; this program works with version 1", 1},
        {"page.sqlite", "is damaged", 1},
        {"root.sqlite", "is damaged", 1},
        {"cut.sqlite", "is damaged", 1},
    };
    const auto before = Snapshot(dir.path());
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(Run("--db " + dir.file(c.file), &err), c.code) << c.file;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.file << ": " << err;
        // Said in a box as well, for a user who started the program from the desktop (unattended,
        // the box is written out and answered).
        EXPECT_NE(err.find("[message] Kursadministration: Die Kursadministration kann nicht starten:\n"),
                  std::string::npos)
            << c.file << ": " << err;
        EXPECT_EQ(Snapshot(dir.path()), before) << c.file << " or its folder was changed";
    }
    // Off the screen without a picture to make, nobody answers the box: it does not wait.
    {
        const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=" +
                                out.file("data") + " QV_REGISTRY=" + out.file("registry.db") + " timeout 60 ";
        EXPECT_EQ(RunCommand(env + QV_FRAME_PROGRAM " --db " + dir.file("notiz.txt") + " > /dev/null 2> " +
                             out.file("stderr.txt")),
                  1);
        EXPECT_NE(ReadText(out.file("stderr.txt")).find("[message] Kursadministration: "), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(out.file("data"))) << "no demo database is made for --db";
    // The same file intact opens; once checked, it is not read through again until it changes, and
    // what the program itself wrote to it is no change that calls for a check at the next start.
    std::string err;
    EXPECT_EQ(Run("--db " + filled, &err), 0) << err;
    std::string kept;
    ASSERT_EQ(sqlite3_open_v2(out.file("registry.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(data AS TEXT) FROM reg_value WHERE name = ?1", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, filled.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) kept = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    bool checkedAgain = false;
    const qv::suite::CheckedFiles remembered{[&](const std::string&) { return kept; },
                                             [&](const std::string&, const std::string&) { checkedAgain = true; }};
    EXPECT_EQ(qv::suite::InspectDatabaseFile(filled, &remembered).kind, qv::suite::DatabaseKind::Suite);
    EXPECT_FALSE(checkedAgain) << "the state left by the program's run was not remembered: " << kept;

    // A server that takes the connection and never answers: refused within the time limit,
    // naming the server.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string server = "postgresql://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    const auto start = std::chrono::steady_clock::now();
    err.clear();
    EXPECT_EQ(Run("--db " + server, &err), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(err.find(server + " cannot be opened"), std::string::npos) << err;
    EXPECT_NE(err.find("timeout"), std::string::npos) << err;
    ::close(listener);

    // Asked for, an empty file becomes a suite database that its maker works in: he is its user,
    // with the course module's rights, and its Mandant is the installation's.
    EXPECT_EQ(Run("--db=" + dir.file("leer.sqlite") + " --create --user Hans --view Qovaro.NQ2.KursView", &err), 0) << err;
    EXPECT_EQ(qv::suite::InspectDatabaseFile(dir.file("leer.sqlite")).kind, qv::suite::DatabaseKind::Suite);
    EXPECT_EQ(err.find("cannot"), std::string::npos) << err;
    std::filesystem::create_directories(QV_SCREENS_DIR);
    std::filesystem::copy_file(out.file("frame.png"), QV_SCREENS_DIR "/qvframe_create.png",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(sqlite3_open_v2(dir.file("leer.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT u.strName, r.fAdmin, (SELECT group_concat(strMandantName) FROM Mandant), "
                                     "(SELECT count(*) FROM SecMandant WHERE lQvSecUserID = u.lQvSecUserID AND lMandantID = 1 "
                                     "AND lRight = -1) FROM QvSecUser u JOIN QvSecRole r ON r.lQvSecUserID = u.lQvSecUserID",
                                 -1, &st, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "Hans");
    EXPECT_EQ(sqlite3_column_int(st, 1), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), kNewDatabaseMandant);
    EXPECT_GE(sqlite3_column_int(st, 3), 10) << "his rights on the records of the Mandant";
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << "one user";
    sqlite3_finalize(st);
    sqlite3_close(db);
    qvtest::ScopedEnv programRegistry("QV_REGISTRY", out.file("registry.db"));
    long master = 0;
    EXPECT_TRUE(CQvRegistry::GetValue(L"Software\\Qovaro\\NQ2", L"MasterMandantID", master, HKEY_LOCAL_MACHINE));
    EXPECT_EQ(master, 1);
}

TEST_F(FrameProgramDatabase, AReadOnlyDatabaseOpensReadOnlyLeavingNoFileAndUnknownUsersAreRefused) {
    const std::string file = dir.file("kurse.sqlite");
    std::string error;
    ASSERT_TRUE(qv::suite::PrepareSuiteDatabase(file, true, nullptr, &error)) << error;
    SqliteFile(file, "INSERT INTO QvSecUser (lQvSecUserID, strUserID, strName) VALUES (1, 'A1', 'Administrator'), "
                     "(2, 'B2', 'Kursleiter')");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const auto before = Snapshot(dir.path());
    EXPECT_EQ(Run("--db " + file + " --user kursleiter", &error), 0) << error;
    EXPECT_EQ(error.find("[report"), std::string::npos) << "the course window's start writes nothing: " << error;
    EXPECT_EQ(Run("--db " + file + " --user Niemand", &error), 2);
    EXPECT_NE(error.find("unknown user 'Niemand'; known users: Administrator, Kursleiter"), std::string::npos) << error;
    EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(FrameProgramDatabase, TheRegistryIsClosedCleanlyAndStaysTheSameSizeOverManyStarts) {
    const std::string registry = out.file("registry.db");
    std::uintmax_t first = 0;
    for (int start = 1; start <= 20; ++start) {
        std::string error;
        ASSERT_EQ(Run("", &error), 0) << "start " << start << ": " << error;
        EXPECT_FALSE(std::filesystem::exists(registry + "-wal")) << "start " << start;
        const auto size = std::filesystem::file_size(registry);
        if (start == 1) first = size;
        EXPECT_LE(size, first + 8192) << "start " << start;
    }
}

}  // namespace
}  // namespace frametest
