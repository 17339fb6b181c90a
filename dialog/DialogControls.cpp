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

void NoFocusOnToggles(GtkWidget* widget) {
  if (GTK_IS_TOGGLE_BUTTON(widget)) gtk_widget_set_can_focus(widget, FALSE);
  // The arrow button is an internal child, which only forall reaches.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer) { NoFocusOnToggles(child); },
        nullptr);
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
  // A combo box's focus lands in its entry, so the id is looked for up the parents.
  for (; widget; widget = gtk_widget_get_parent(widget)) {
    const char* name = gtk_widget_get_name(widget);
    if (name && g_ascii_isdigit(name[0])) return int(g_ascii_strtoll(name, nullptr, 10));
  }
  return 0;
}

std::vector<std::string> ItemsOf(GtkWidget* combo) {
  std::vector<std::string> items;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  int column = gtk_combo_box_get_entry_text_column(GTK_COMBO_BOX(combo));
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

int SelectionOf(GtkWidget* combo) {
  int active = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  if (active >= 0) return active;
  // Typing into the field drops the selection even when the text names an item.
  std::string typed = gtk_entry_get_text(EntryOf(combo));
  std::vector<std::string> items = ItemsOf(combo);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == typed) return int(i);
  return -1;
}

}  // namespace dialog
