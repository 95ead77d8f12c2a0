// A tiny GTK window whose button drags one file (text/uri-list), for the
// drop check: xdotool presses on the button and releases over the window.
//   folivane-drag-source FILE
#include <gtk/gtk.h>

#include <string>

namespace {

std::string g_uri;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* uris[] = {g_uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) return 2;
    GFile* file = g_file_new_for_path(argv[1]);
    char* uri = g_file_get_uri(file);
    g_uri = uri;
    g_free(uri);
    g_object_unref(file);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "folivane-drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 100);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* button = gtk_button_new_with_label("drag me");
    gtk_container_add(GTK_CONTAINER(window), button);
    static GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
