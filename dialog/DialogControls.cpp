#include "dialog/DialogControls.h"

#include "platform/Text.h"

namespace dialog {

void ShowField(GtkWidget* entry, FieldText& field, const std::string& bytes) {
  field.bytes = bytes;
  field.shown = platform::ToUtf8(bytes);
  gtk_entry_set_text(GTK_ENTRY(entry), field.shown.c_str());
}

std::string FieldValue(GtkWidget* entry, const FieldText& field) {
  std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
  return text == field.shown ? field.bytes : text;
}

void CompactButton(GtkWidget* button) {
  GtkCssProvider* css = gtk_css_provider_new();
  (void)gtk_css_provider_load_from_data(css, "button { padding: 0 2px; min-width: 0; }", -1,
                                        nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

int IdOf(GtkWidget* widget) {
  // Focus may land in a part of a control, so the id is looked for up the parents.
  for (; widget; widget = gtk_widget_get_parent(widget)) {
    const char* name = gtk_widget_get_name(widget);
    if (name && g_ascii_isdigit(name[0])) return int(g_ascii_strtoll(name, nullptr, 10));
  }
  return 0;
}

std::vector<std::string> ItemsOf(GtkWidget* combo) {
  std::vector<std::string> items;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  const int column = 0;  // GtkComboBoxText keeps its texts there.
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    items.emplace_back(text ? text : "");
    g_free(text);
  }
  return items;
}

std::string TextScaleName(int percent) {
  if (percent == 0) return _("From the display");
  // TRANSLATORS: a text size in percent, as the language writes it ("150 %" in some).
  gchar* name = g_strdup_printf(_("%d%%"), percent);
  std::string out = name;
  g_free(name);
  return out;
}

int TextWidth(GtkWidget* widget, const std::vector<std::string>& texts) {
  int widest = 0;
  for (const std::string& text : texts) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    if (width > widest) widest = width;
  }
  return widest;
}

}  // namespace dialog
