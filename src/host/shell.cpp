#include "host/shell.h"

#include "base/app_info.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <sstream>
#include <utility>

namespace velmora::host {
namespace {

using api::Json;
using api::Reply;

// The names on the left are lower case because gtkAccelerator lowers each part before it searches
// here. GTK resolves <Primary> to the platform's main shortcut modifier, which is Control on
// Linux.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> modifierNames{{
    {"cmdorctrl", "<Primary>"}, {"commandorcontrol", "<Primary>"}, {"mod", "<Primary>"},
    {"ctrl", "<Control>"},      {"control", "<Control>"},          {"shift", "<Shift>"},
    {"alt", "<Alt>"},
}};

// GTK's accelerator syntax wants key names rather than punctuation characters, and those names are
// case-sensitive: "enter" has to become "Return". A key missing here is passed on by
// gtkAccelerator under its own name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> keyNames{{
    {",", "comma"}, {".", "period"}, {"/", "slash"}, {"-", "minus"}, {"=", "equal"}, {"+", "plus"},
    {"[", "bracketleft"}, {"]", "bracketright"}, {";", "semicolon"}, {"enter", "Return"},
    {"left", "Left"}, {"right", "Right"},
}};

std::string lower(std::string text) {
  // Taking the character as unsigned char matters: tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Splits on "+" but keeps a trailing "+" key ("CmdOrCtrl++").
std::vector<std::string> acceleratorParts(const std::string& accelerator) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : accelerator) {
    // A "+" separates only when something stands before it. In "CmdOrCtrl++" the first one ends
    // "CmdOrCtrl"; the second finds current empty and is stored as the key itself.
    if (c == '+' && !current.empty()) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

// Modifiers pile up in the order written, while a later key replaces an earlier one. "Ctrl+Alt+/"
// gives "<Control><Alt>slash"; "A+B" gives just "b".
std::string gtkAccelerator(const std::string& accelerator) {
  std::string modifiers, key;
  for (const std::string& part : acceleratorParts(accelerator)) {
    std::string name = lower(part);
    auto modifier = std::find_if(modifierNames.begin(), modifierNames.end(), [&](auto& m) { return m.first == name; });
    if (modifier != modifierNames.end()) {
      modifiers += modifier->second;
      continue;
    }
    auto named = std::find_if(keyNames.begin(), keyNames.end(), [&](auto& k) { return k.first == name; });
    // A single letter is lowered, so "S" becomes "s". Longer names keep the case they were written
    // in, because GDK would not find "F5" under "f5".
    key = named != keyNames.end() ? std::string(named->second) : (part.size() == 1 ? name : part);
  }
  return key.empty() ? "" : modifiers + key;
}

void setModifierNames(const ModifierNames& names) {
  // GTK takes these words from the system locale once, into its accelerator label class.
  auto* labels = static_cast<GtkAccelLabelClass*>(g_type_class_ref(GTK_TYPE_ACCEL_LABEL));
  const auto replace = [](gchar*& field, const std::string& word) {
    if (word.empty()) return;
    g_free(field);
    field = g_strdup(word.c_str());
  };
  replace(labels->mod_name_control, names.control);
  replace(labels->mod_name_shift, names.shift);
  replace(labels->mod_name_alt, names.alt);
  g_type_class_unref(labels);
}

namespace {

// ---- menu -------------------------------------------------------------------------------

using EditingAction = void (*)(Shell&);

// The view may be missing before attach or after its destruction; the command is then dropped.
void editing(Shell& shell, const char* command) {
  if (shell.view()) webkit_web_view_execute_editing_command(shell.view(), command);
}

// Names are matched exactly, case included, and also serve as the label when an item brings none.
// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// EditingAction.
const std::array<std::pair<std::string_view, EditingAction>, 9> predefinedActions{{
    {"Undo", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_UNDO); }},
    {"Redo", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_REDO); }},
    {"Cut", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_CUT); }},
    {"Copy", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_COPY); }},
    {"Paste", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_PASTE); }},
    {"SelectAll", [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
    {"Minimize", [](Shell& s) { if (s.window()) gtk_window_iconify(GTK_WINDOW(s.window())); }},
    {"Fullscreen",
     [](Shell& s) {
       if (!s.window()) return;
       GdkWindow* gdk = gtk_widget_get_window(s.window());
       // A window that is not yet realized has no GdkWindow. It counts as not full screen, so the
       // toggle asks for full screen.
       bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
       full ? gtk_window_unfullscreen(GTK_WINDOW(s.window())) : gtk_window_fullscreen(GTK_WINDOW(s.window()));
     }},
    {"About",
     [](Shell& s) {
       // The properties are passed as name and value pairs closed by a null pointer. The temporary
       // strings live until the whole call has returned, so their c_str() pointers hold long
       // enough.
       gtk_show_about_dialog(s.window() ? GTK_WINDOW(s.window()) : nullptr, "program-name",
                             std::string(app::productName).c_str(), "version",
                             std::string(app::version).c_str(), nullptr);
     }},
}};

// Data behind one menu action. The signal connection made in addItem owns it and deletes it along
// with the closure; the shell is only borrowed and has to outlive the action.
struct MenuActivation {
  Shell* shell;
  std::string action;      // emitted as menu-action
  EditingAction predefined = nullptr;
};

// Handler shared by the menu's actions. A predefined one is handled here without telling the page;
// otherwise the page gets the item's action text, and no delivery report is asked for.
void activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* activation = static_cast<MenuActivation*>(data);
  if (activation->predefined) {
    activation->predefined(*activation->shell);
    return;
  }
  activation->shell->events().emit("menu-action", Json{{"action", activation->action}}, nullptr);
}

// Translates the page's JSON into GMenu models and application actions. A menu becomes a submenu
// made of sections, and an item becomes an action plus an entry that refers to it by name.
class MenuBuilder {
 public:
  MenuBuilder(Shell& shell, unsigned& counter) : shell_(shell), counter_(counter) {}

  // Fills the one menu bar model the window shows: GTK's window picks the application's
  // model up only when it is realized, so a model replaced later would never appear.
  void build(const Json& menus) {
    // This has to run before the first addItem: it removes by prefix, so later on it would take
    // the new actions as well.
    clearOldActions();
    GMenu* bar = shell_.menubar();
    if (!bar) return;  // no window yet
    g_menu_remove_all(bar);
    for (const Json& menu : menus) {
      GMenu* submenu = g_menu_new();
      GMenu* section = g_menu_new();
      for (const Json& item : menu.value("items", Json::array())) {
        // A separator closes the current section and starts another, and GTK draws the line
        // between sections. The items A, separator, B therefore end up as two sections holding one
        // item each.
        if (item.value("separator", false)) {
          g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
          g_object_unref(section);
          section = g_menu_new();
          continue;
        }
        addItem(section, item);
      }
      g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
      // Appending made the parent model take its own reference, so the local one is given up here.
      g_object_unref(section);
      g_menu_append_submenu(bar, menu.value("title", "").c_str(), G_MENU_MODEL(submenu));
      g_object_unref(submenu);
    }
  }

 private:
  void clearOldActions() {
    // Each rebuild replaces every action of the previous menu.
    gchar** names = g_action_group_list_actions(G_ACTION_GROUP(shell_.application()));
    // The list is a copy of the names, so removing actions inside the loop does not disturb the
    // walk.
    for (gchar** name = names; name && *name; ++name)
      if (g_str_has_prefix(*name, "menu-")) {
        const gchar* none[] = {nullptr};
        std::string detailed = std::string("app.") + *name;
        // The application keeps shortcuts by action name, apart from the actions. Without clearing
        // them, the old keys would stay bound to names that no longer exist.
        gtk_application_set_accels_for_action(shell_.application(), detailed.c_str(), none);
        g_action_map_remove_action(G_ACTION_MAP(shell_.application()), *name);
      }
    g_strfreev(names);
  }

  void addItem(GMenu* section, const Json& item) {
    std::string name = "menu-" + std::to_string(counter_++);
    // Held by hand until the signal connection below takes it over, which is why the early return
    // has to delete it.
    auto* activation = new MenuActivation{&shell_, item.value("action", ""), nullptr};
    std::string label = item.value("label", "");
    if (item.contains("predefined")) {
      std::string predefined = item.value("predefined", "");
      auto found = std::find_if(predefinedActions.begin(), predefinedActions.end(),
                                [&](auto& p) { return p.first == predefined; });
      if (found == predefinedActions.end()) {  // a platform item this desktop has no use for
        delete activation;
        return;
      }
      activation->predefined = found->second;
      if (label.empty()) label = predefined;
    }
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    // GLib calls the deleter when the closure goes away, which happens once the action is removed
    // and released on the next rebuild.
    g_signal_connect_data(action, "activate", G_CALLBACK(activate), activation,
                          [](gpointer data, GClosure*) { delete static_cast<MenuActivation*>(data); },
                          GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(shell_.application()), G_ACTION(action));
    // The action map holds its own reference, so from here the application alone keeps the action
    // alive.
    g_object_unref(action);
    // The action is registered as "menu-4" but addressed as "app.menu-4"; the prefix tells GTK to
    // look among the application's actions.
    std::string detailed = "app." + name;
    std::string accel = gtkAccelerator(item.value("accelerator", ""));
    if (!accel.empty()) {
      const gchar* accels[] = {accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(shell_.application(), detailed.c_str(), accels);
    }
    g_menu_append(section, label.c_str(), detailed.c_str());
  }

  Shell& shell_;
  unsigned& counter_;  // action names stay unique across rebuilds
};

// ---- dialogs ----------------------------------------------------------------------------

void addFilters(GtkFileChooser* chooser, const Json& filters) {
  // A command called without filters passes null here, and the dialog then opens unfiltered.
  if (!filters.is_array()) return;
  for (const Json& filter : filters) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.value("name", "").c_str());
    for (const Json& extension : filter.value("extensions", Json::array()))
      if (extension.is_string()) {
        // Extensions are expected without a dot: "png" becomes "*.png".
        std::string pattern = "*." + extension.get<std::string>();
        gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
      }
    // A new filter carries a floating reference, which the chooser takes over; it must not be
    // released here.
    gtk_file_chooser_add_filter(chooser, gtkFilter);
  }
}

// Shows the dialog and returns without waiting. The page gets its answer later from the response
// handler: the chosen path, or null when the user cancels.
void runDialog(Shell& shell, GtkFileChooserAction mode, const Json& filters, const std::string& defaultPath,
               api::Respond respond) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, shell.window() ? GTK_WINDOW(shell.window()) : nullptr, mode, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (mode == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!defaultPath.empty()) {
      gchar* folder = g_path_get_dirname(defaultPath.c_str());
      gchar* name = g_path_get_basename(defaultPath.c_str());
      // Only an absolute path sets the folder. "/data/a.txt" opens /data with "a.txt" filled in,
      // while "a.txt" has the folder part "." and supplies just the name.
      if (g_path_is_absolute(defaultPath.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(folder);
      g_free(name);
    }
  }
  addFilters(chooser, filters);
  // The dialog outlives this call, so the callback moves to the heap. The handler puts it into a
  // unique_ptr, which frees it after the answer.
  auto* pending = new api::Respond(std::move(respond));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     std::unique_ptr<api::Respond> respond(static_cast<api::Respond*>(data));
                     Json result;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native));
                       if (path) result = std::string(path);
                       g_free(path);
                     }
                     (*respond)(Reply::value(std::move(result)));
                     // Gives up the reference from creation, which has kept the dialog alive while
                     // it was open.
                     g_object_unref(native);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

const Json& optionalMember(const api::Arguments& args, const char* name) {
  // The static null lets the function return a reference even when the member is absent, without
  // pointing at a dead temporary.
  static const Json nothing;
  return args.has(name) ? args.member(name) : nothing;
}

std::string optionalText(const api::Arguments& args, const char* name) {
  return args.has(name) ? args.text(name) : std::string();
}

}  // namespace

// One matching prefix is enough. The comparison goes byte by byte from the start of the address,
// so case counts.
bool inOpenerScope(const std::string& url) {
  return std::any_of(std::begin(app::openerScope), std::end(app::openerScope),
                     [&](std::string_view prefix) { return url.starts_with(prefix); });
}

void Shell::attach(GtkWidget* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
  // GObject sets these members to null when the window or view is destroyed, which is what the
  // null checks elsewhere rely on. It writes to the members' addresses, so the shell must stay
  // where it is.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window_));
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  // Set before the window is realized, so the window shows it; the application keeps it.
  GMenu* bar = g_menu_new();
  gtk_application_set_menubar(application_, G_MENU_MODEL(bar));
  // The application holds its own reference by now, so the pointer stored next stays valid
  // although it is only borrowed.
  g_object_unref(bar);
  menubar_ = bar;
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
}

// Returning true holds the window open. Returning false lets it close, which happens only once
// closeForGood has set closing_.
bool Shell::onCloseRequest() {
  if (closing_) return false;
  // The page decides (it may ask about unsaved changes); without a listener the window closes.
  events_.emit("close-requested", Json::object(), [this](bool delivered) {
    // If the event did reach the page, the window stays until the page calls shell_close_window.
    if (!delivered) closeForGood();
  });
  return true;
}

void Shell::closeForGood() {
  // Set before the destruction, so that a close request from now on passes instead of going to the
  // page.
  closing_ = true;
  if (window_) gtk_widget_destroy(window_);
}

void Shell::registerCommands(api::CommandTable& table) {
  using api::Arg;
  using api::Arguments;
  using api::Respond;
  using api::Runs;
  table.add("shell_set_menu", {Runs::immediate, {{"menus", Arg::array}, {"modifierNames?", Arg::object}}, [this](const Arguments& args, Respond respond) {
              const Json& menus = args.array("menus");
              const Json names = optionalMember(args, "modifierNames");
              if (names.is_object())
                setModifierNames({names.value("ctrl", ""), names.value("shift", ""), names.value("alt", "")});
              MenuBuilder(*this, menuActions_).build(menus);
              respond(Reply::null());
            }});
  table.add("shell_open_dialog", {Runs::immediate, {{"filters?", Arg::array}}, [this](const Arguments& args, Respond respond) {
              runDialog(*this, GTK_FILE_CHOOSER_ACTION_OPEN, optionalMember(args, "filters"), "", std::move(respond));
            }});
  table.add("shell_save_dialog", {Runs::immediate, {{"defaultPath?", Arg::text}, {"filters?", Arg::array}}, [this](const Arguments& args, Respond respond) {
              runDialog(*this, GTK_FILE_CHOOSER_ACTION_SAVE, optionalMember(args, "filters"),
                        optionalText(args, "defaultPath"), std::move(respond));
            }});
  table.add("shell_clipboard_write", {Runs::immediate, {{"text", Arg::text}}, [](const Arguments& args, Respond respond) {
              std::string text = args.text("text");
              gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                                     static_cast<gint>(text.size()));
              respond(Reply::null());
            }});
  table.add("shell_clipboard_read", {Runs::immediate, {}, [](const Arguments&, Respond respond) {
              gtk_clipboard_request_text(
                  gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                  [](GtkClipboard*, const gchar* text, gpointer data) {
                    std::unique_ptr<Respond> respond(static_cast<Respond*>(data));
                    (*respond)(Reply::value(Json(text ? text : "")));
                  },
                  new Respond(std::move(respond)));
            }});
  table.add("shell_set_title", {Runs::immediate, {{"title", Arg::text}}, [this](const Arguments& args, Respond respond) {
              std::string title = args.text("title");
              if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
              respond(Reply::null());
            }});
  table.add("shell_open_url", {Runs::immediate, {{"url", Arg::text}}, [this](const Arguments& args, Respond respond) {
              std::string url = args.text("url");
              if (!inOpenerScope(url)) return respond(Reply::failure("Diese Adresse darf nicht geöffnet werden: " + url));
              GError* error = nullptr;
              gtk_show_uri_on_window(window_ ? GTK_WINDOW(window_) : nullptr, url.c_str(), GDK_CURRENT_TIME, &error);
              if (!error) return respond(Reply::null());
              std::string message = error->message;
              g_error_free(error);
              respond(Reply::failure(message));
            }});
  table.add("shell_close_window", {Runs::immediate, {}, [this](const Arguments&, Respond respond) {
              respond(Reply::null());
              // Let the reply reach the page before the window goes.
              g_idle_add(+[](gpointer self) -> gboolean {
                static_cast<Shell*>(self)->closeForGood();
                return G_SOURCE_REMOVE;
              }, this);
            }});
}

}  // namespace velmora::host
