// A plug-in library with one table entry, for the information panel's plug-in tables: its entry
// makes a 320 x 200 window titled "Sketch pad" inside the window it is given, on a connection of
// its own, and a thread of its own closes that window when it is asked to (WM_DELETE_WINDOW),
// unless the test made it stubborn. TestEntryCount, TestEntryParent and TestEntryTable tell the
// test what the entry was given.
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> GEntryCount{0};
std::atomic<intptr_t> GEntryParent{0};
std::atomic<void*> GEntryTable{nullptr};
std::atomic<bool> GStubborn{false};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}

void RunWindow(intptr_t parent) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, static_cast<xcb_window_t>(parent), 0, 0, 320, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
    const char title[] = "Sketch pad";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS"), close = Atom(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1, &close);
    xcb_map_window(c, window);
    xcb_flush(c);
    // The window exists on the server before the entry returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::thread([c, window, protocols, close] {
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            bool done = false;
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == protocols && m->data.data32[0] == close && !GStubborn) {
                    xcb_destroy_window(c, window);
                    xcb_flush(c);
                    done = true;
                }
            }
            std::free(e);
            if (done) break;
        }
        xcb_disconnect(c);
    }).detach();
}
}  // namespace

EXPORT void Version2() {}
EXPORT const char* ModuleName() { return "Sketch tools"; }
EXPORT const char* Plugin1Name() { return "Sketch"; }
EXPORT void Plugin1Entry(void*, intptr_t parent, void*, void* table) {
    ++GEntryCount;
    GEntryParent = parent;
    GEntryTable = table;
    if (parent) RunWindow(parent);
}

EXPORT int TestEntryCount() { return GEntryCount; }
EXPORT intptr_t TestEntryParent() { return GEntryParent; }
EXPORT void* TestEntryTable() { return GEntryTable; }
EXPORT void TestSetStubborn(int value) { GStubborn = value != 0; }
