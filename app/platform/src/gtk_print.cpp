#include "folivane_platform/gtk_host.hpp"
#include "folivane_platform/main_thread.hpp"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <optional>
#include <string>

namespace folivane_platform {

namespace {

GtkWindow* parent_window() {
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app)) return gtk_application_get_active_window(GTK_APPLICATION(app));
    return nullptr;
}

struct SendWait {
    GMainLoop* loop = nullptr;
    std::optional<std::string> error;
};

void job_sent(GtkPrintJob*, gpointer data, const GError* error) {
    auto* wait = static_cast<SendWait*>(data);
    if (error) wait->error = error->message;
    g_main_loop_quit(wait->loop);
}

}  // namespace

std::expected<bool, std::string> gtk_print_pdf(const std::string& path) {
    if (!main_thread::is_main()) return std::unexpected(std::string("printing must run on the main thread"));
    if (!gdk_display_get_default()) return std::unexpected(std::string("the print dialog is not available"));

    GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, parent_window());
    GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(widget);
    // The job is the PDF file itself: only printers that take PDF are offered,
    // and the settings that the print system applies to a whole file.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                  GTK_PRINT_CAPABILITY_PAGE_SET));
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    const gint response = gtk_dialog_run(GTK_DIALOG(widget));
    if (response != GTK_RESPONSE_OK) {
        gtk_widget_destroy(widget);
        return false;
    }
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    if (!printer) {
        gtk_widget_destroy(widget);
        return std::unexpected(std::string("the print job could not be sent: no printer was chosen"));
    }
    if (!gtk_printer_accepts_pdf(printer)) {
        gtk_widget_destroy(widget);
        return std::unexpected(std::string("the print job could not be sent: the printer does not take PDF"));
    }
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);  // a new reference
    GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog);     // owned by the dialog
    GtkPrintJob* job = gtk_print_job_new("Folivane", printer, settings, setup);
    g_object_unref(settings);
    gtk_widget_destroy(widget);

    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(job, path.c_str(), &error)) {
        if (error) g_error_free(error);
        g_object_unref(job);
        return std::unexpected(std::string("the print copy could not be read"));
    }
    // Wait until the print system has the job: only then may the copy go.
    SendWait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);
    gtk_print_job_send(job, job_sent, &wait, nullptr);
    g_main_loop_run(wait.loop);
    g_main_loop_unref(wait.loop);
    g_object_unref(job);
    if (wait.error) return std::unexpected("the print job could not be sent: " + *wait.error);
    return true;
}

std::expected<bool, std::string> GtkHost::print_pdf(const std::string& path) { return gtk_print_pdf(path); }

}  // namespace folivane_platform
