/*
 * Shows the desktop's file, folder and yes/no dialogs and turns the user's answers into plain
 * values. The three file operations pass a set-up function to one shared runner, which builds the
 * chooser, applies the set-up, runs it and copies the paths out. The yes/no question goes through
 * main_thread::post_and_wait in the same way but builds its own dialog. An empty optional means
 * that nothing was chosen. No state is kept between calls.
 */
#include <gtk/gtk.h>

#include <filesystem>

#include "folivane_platform/gtk_host.hpp"
#include "folivane_platform/main_thread.hpp"

namespace folivane_platform {

namespace {

// Null when there is no default GTK application or it has no active window; the dialog then opens
// without a parent.
GtkWindow* parent_window() {
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app)) return gtk_application_get_active_window(GTK_APPLICATION(app));
    return nullptr;
}

// The chooser takes over each filter's floating reference, so none is released here.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // Patterns are case-sensitive: accept "pdf" and "PDF" alike.
            std::string pattern = "*.";
            // Each letter becomes a two-case set and other characters stay as they are: "mp3"
            // gives "*.[mM][pP]3". The casts to unsigned char matter because the ctype functions
            // are undefined for negative values.
            for (char c : ext) {
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    pattern += '[';
                    pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    pattern += ']';
                } else {
                    pattern += c;
                }
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// GTK hands over both the list and its strings: each string is copied and freed in the loop, then
// g_slist_free releases only the nodes.
std::vector<std::string> chosen(GtkFileChooser* chooser) {
    std::vector<std::string> out;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
        out.emplace_back(static_cast<char*>(n->data));
        g_free(n->data);
    }
    g_slist_free(names);
    return out;
}

std::optional<std::vector<std::string>> run_chooser(GtkFileChooserAction action, const std::string& title,
                                                    const std::function<void(GtkFileChooser*)>& setup) {
    std::optional<std::vector<std::string>> result;
    // The lambda writes to this frame's locals by reference, so the call must not return before it
    // has finished. If it never runs, the result stays empty, like a cancel.
    main_thread::post_and_wait([&] {
        const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
        GtkFileChooserNative* native =
            gtk_file_chooser_native_new(title.c_str(), parent_window(), action, accept, "_Cancel");
        setup(GTK_FILE_CHOOSER(native));
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
            auto files = chosen(GTK_FILE_CHOOSER(native));
            // A result that is set holds at least one path; save_file and pick_folder rely on this
            // when they call front() unchecked.
            if (!files.empty()) result = std::move(files);
        }
        // A native chooser is not a widget owned by GTK: this reference is ours to drop, on cancel
        // as well.
        g_object_unref(native);
    });
    return result;
}

class GtkDialogs final : public DialogService {
public:
    std::optional<std::vector<std::string>> open_file(const OpenFileOptions& o) override {
        return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, o.title.empty() ? "Open" : o.title, [&](GtkFileChooser* c) {
            gtk_file_chooser_set_select_multiple(c, o.multiple);
            add_filters(c, o.filters);
        });
    }

    std::optional<std::string> save_file(const SaveFileOptions& o) override {
        std::string proposal = o.default_name;
        // Each pass is one dialog. If "report" is completed to "report.pdf" and that file exists,
        // the next pass proposes "report.pdf"; accepted unchanged, it needs no completion and is
        // returned.
        for (;;) {
            auto r =
                run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, o.title.empty() ? "Save" : o.title, [&](GtkFileChooser* c) {
                    gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
                    // A whole path proposes its folder and its name.
                    const std::filesystem::path proposed(proposal);
                    // "/home/u/a.pdf" opens folder "/home/u" with the name "a.pdf"; a bare "a.pdf"
                    // only fills in the name.
                    if (proposed.is_absolute() && proposed.has_filename()) {
                        gtk_file_chooser_set_current_folder(c, proposed.parent_path().c_str());
                        gtk_file_chooser_set_current_name(c, proposed.filename().c_str());
                    } else if (!proposal.empty()) {
                        gtk_file_chooser_set_current_name(c, proposal.c_str());
                    }
                    add_filters(c, o.filters);
                });
            if (!r) return std::nullopt;
            // A name typed without its extension gets the format's one. The
            // overwrite question was asked for the name as typed: when the
            // completed name is taken, the dialog opens again on it, so that
            // its own question comes before anything is replaced.
            std::string completed = with_filter_extension(r->front(), o.filters);
            // With an error code, exists() reports a failed check as false instead of throwing,
            // and the completed path is returned.
            std::error_code ec;
            if (completed == r->front() || !std::filesystem::exists(completed, ec)) return completed;
            proposal = std::move(completed);
        }
    }

    std::optional<std::string> pick_folder(const std::string& title, const std::string& start_folder) override {
        auto r = run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title.empty() ? "Choose a folder" : title,
                             [&](GtkFileChooser* c) {
                                 if (!start_folder.empty())
                                     gtk_file_chooser_set_current_folder(c, start_folder.c_str());
                             });
        if (!r) return std::nullopt;
        return r->front();
    }

    bool ask(const MessageOptions& o) override {
        // Stays false unless Yes is pressed, so closing the dialog counts as no.
        bool yes = false;
        main_thread::post_and_wait([&] {
            // The message goes in through "%s", so a percent sign in it is shown as text, not read
            // as a format.
            GtkWidget* dialog = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                       GTK_BUTTONS_YES_NO, "%s", o.message.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
            yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
            // gtk_dialog_run leaves the dialog in existence after an answer, so it is destroyed
            // here.
            gtk_widget_destroy(dialog);
        });
        return yes;
    }
};

}  // namespace

std::shared_ptr<DialogService> make_gtk_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace folivane_platform
