/*
 * Maps the symbol names the app uses to icons of the Adwaita symbolic theme, to ready-made bar
 * items and to spoken names, all from the single table kSymbolIcons. Each lookup scans that table
 * in order and takes the first matching row. iconPath turns a theme icon name into an SVG file by
 * searching the theme's context folders. drawSymbol chains these steps and renders the file
 * through librsvg; a failure at any step returns false.
 */
#include "platform/ui/drawing/SymbolIcons.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace SymbolIcons {

namespace {

// One row of the table. The lookups match on symbol or systemItem and hand back the row's other
// fields.
struct SymbolIcon {
    const char* symbol;
    const char* icon;  // in the theme, without the "-symbolic.svg" suffix
    // nullopt for symbols only the app names. A nullopt never equals a BarButtonSystemItem, so
    // symbolForSystemItem never returns these rows.
    std::optional<BarButtonSystemItem> systemItem;
    const char* spokenName;  // what a control showing it does
};

// Every symbol the platform draws: the names the app gives images and the
// symbols of the ready-made bar items.
const std::array kSymbolIcons{
    SymbolIcon{"plus", "list-add", BarButtonSystemItem::Add, "Add"},
    SymbolIcon{"gear", "emblem-system", std::nullopt, "Settings"},
    SymbolIcon{"antenna.radiowaves.left.and.right", "network-wireless", std::nullopt, "Remote Control"},
    SymbolIcon{"speaker.wave.2", "audio-volume-high", std::nullopt, "Speak"},
    SymbolIcon{"calendar", "x-office-calendar", std::nullopt, "Calendar"},
    SymbolIcon{"link", "insert-link", std::nullopt, "Link"},
    SymbolIcon{"info.circle", "help-about", std::nullopt, "Info"},
    SymbolIcon{"chevron.backward", "go-previous", std::nullopt, "Back"},
    SymbolIcon{"trash", "user-trash", BarButtonSystemItem::Trash, "Delete"},
    SymbolIcon{"square.and.arrow.up", "send-to", BarButtonSystemItem::Action, "Share"},
    SymbolIcon{"play.fill", "media-playback-start", BarButtonSystemItem::Play, "Play"},
    SymbolIcon{"pause.fill", "media-playback-pause", BarButtonSystemItem::Pause, "Pause"},
    SymbolIcon{"backward.fill", "media-seek-backward", BarButtonSystemItem::Rewind, "Rewind"},
    SymbolIcon{"forward.fill", "media-seek-forward", BarButtonSystemItem::FastForward, "Fast Forward"},
    SymbolIcon{"folder", "folder", BarButtonSystemItem::Organize, "Organize"},
    SymbolIcon{"square.and.pencil", "document-edit", BarButtonSystemItem::Compose, "Compose"},
    SymbolIcon{"arrowshape.turn.up.left", "mail-reply-sender", BarButtonSystemItem::Reply, "Reply"},
    SymbolIcon{"book", "user-bookmarks", BarButtonSystemItem::Bookmarks, "Bookmarks"},
    SymbolIcon{"magnifyingglass", "edit-find", BarButtonSystemItem::Search, "Search"},
    SymbolIcon{"arrow.clockwise", "view-refresh", BarButtonSystemItem::Refresh, "Refresh"},
    SymbolIcon{"xmark", "process-stop", BarButtonSystemItem::Stop, "Stop"},
    SymbolIcon{"camera", "camera-photo", BarButtonSystemItem::Camera, "Camera"},
    SymbolIcon{"xmark.circle", "window-close", BarButtonSystemItem::Close, "Close"},
    SymbolIcon{"chevron.up", "go-up", std::nullopt, "Previous"},
    SymbolIcon{"chevron.down", "go-down", std::nullopt, "Next"},
    SymbolIcon{"plus.rectangle", "document-new", std::nullopt, "New Card"},
    SymbolIcon{"folder.badge.plus", "folder-new", std::nullopt, "New Topic"},
    SymbolIcon{"list.bullet", "view-list-bullet", std::nullopt, "List"},
    SymbolIcon{"underline", "format-text-underline", std::nullopt, "Underline"},
    SymbolIcon{"eraser", "edit-clear", std::nullopt, "Clear"},
    SymbolIcon{"photo", "image-x-generic", std::nullopt, "Photo"},
    SymbolIcon{"doc", "text-x-generic", std::nullopt, "Document"},
    SymbolIcon{"paintpalette", "applications-graphics", std::nullopt, "Colors"},
};

// iconPath looks under this folder, then a set folder, then each context folder, for the icon
// file.
const std::filesystem::path kThemeFolder = "/usr/share/icons/Adwaita";

}  // namespace

// Returns the symbols in table order, one per row.
std::vector<std::string> symbols() {
    std::vector<std::string> all;
    for (const SymbolIcon& entry : kSymbolIcons) all.emplace_back(entry.symbol);
    return all;
}

// Linear scan over the table. An unknown symbol gives nullopt; for example "plus" gives
// "list-add".
std::optional<std::string> iconNameForSymbol(const std::string& symbol) {
    auto it = std::find_if(kSymbolIcons.begin(), kSymbolIcons.end(),
                           [&](const SymbolIcon& entry) { return symbol == entry.symbol; });
    if (it == kSymbolIcons.end()) return std::nullopt;
    return it->icon;
}

std::optional<std::string> accessibilityNameForSymbol(const std::string& symbol) {
    auto it = std::find_if(kSymbolIcons.begin(), kSymbolIcons.end(),
                           [&](const SymbolIcon& entry) { return symbol == entry.symbol; });
    if (it == kSymbolIcons.end()) return std::nullopt;
    return it->spokenName;
}

// The first row whose systemItem equals item wins; items missing from the table give nullopt.
std::optional<std::string> symbolForSystemItem(BarButtonSystemItem item) {
    auto it = std::find_if(kSymbolIcons.begin(), kSymbolIcons.end(),
                           [&](const SymbolIcon& entry) { return entry.systemItem == item; });
    if (it == kSymbolIcons.end()) return std::nullopt;
    return it->symbol;
}

// For example "list-add" becomes "list-add-symbolic.svg", which is checked in every subfolder of
// "scalable" and then of "symbolic". The first regular file found is returned. directory_iterator
// gives no set order, so if two contexts hold the same name, either file may be the one returned.
std::optional<std::string> iconPath(const std::string& iconName) {
    const std::string file = iconName + "-symbolic.svg";
    // The theme keeps its symbolic icons by context, under "scalable" (older
    // releases: "symbolic").
    for (const char* set : {"scalable", "symbolic"}) {
        // A fresh error per set, so a missing "scalable" folder still lets "symbolic" be searched.
        // An error while listing or checking ends only that set's loop.
        std::error_code error;
        for (std::filesystem::directory_iterator it(kThemeFolder / set, error), end; !error && it != end;
             it.increment(error)) {
            const auto candidate = it->path() / file;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
        }
    }
    return std::nullopt;
}

bool drawSymbol(cairo_t* cr, const std::string& symbol, const Rect& rect) {
    const auto icon = iconNameForSymbol(symbol);
    // nullopt when the symbol is unknown or the theme lacks the file; nothing is drawn then.
    const auto path = icon ? iconPath(*icon) : std::nullopt;
    if (!path) return false;
    GError* error = nullptr;
    // The SVG is read and parsed from disk on every call; nothing is cached.
    RsvgHandle* handle = rsvg_handle_new_from_file(path->c_str(), &error);
    if (!handle) {
        // Frees the GError and sets it back to null, so a failed load leaks nothing.
        g_clear_error(&error);
        return false;
    }
    // The icon keeps its own aspect within the viewport, centred.
    const RsvgRectangle viewport{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    // Renders the whole document and returns false on a rendering error. The error is cleared and
    // the handle unreferenced either way.
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    g_object_unref(handle);
    return drawn;
}

}  // namespace SymbolIcons
