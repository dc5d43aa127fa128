/* The start-up yardstick: a bare GTK 4 window of the main window's size holding one WebKitGTK 6.0 view that
 * loads the built page through an "app" URI scheme serving the files of a folder, as the program does.
 * Prints "cargada" on standard output at the view's first finished load and stays open; after that, each change
 * of the page's title as "titulo MS TEXT", MS being the milliseconds since that load.
 *   kestrova-ventana-desnuda DIST
 * With URLs (at most 16), the memory yardstick of live product views: the main view shows a small page of its
 * own and one more view per URL lies over it, loaded one after another, each shown once loaded and the
 * previous one hidden; a certificate failure on 127.0.0.1 is allowed (the test panel). Prints "cargadas" once
 * the last one is shown.
 *   kestrova-ventana-desnuda --vistas URL... */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

static const char* carpeta;

static const char* tipo_de(const char* ruta) {
  const char* punto = strrchr(ruta, '.');
  if (!punto) return "application/octet-stream";
  if (!strcmp(punto, ".html")) return "text/html";
  if (!strcmp(punto, ".js")) return "text/javascript";
  if (!strcmp(punto, ".css")) return "text/css";
  if (!strcmp(punto, ".woff2")) return "font/woff2";
  if (!strcmp(punto, ".png")) return "image/png";
  if (!strcmp(punto, ".ico")) return "image/x-icon";
  if (!strcmp(punto, ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

/* Files by path; a path without a file is the entry document, as for the page's routes. */
static void al_pedir(WebKitURISchemeRequest* peticion, gpointer datos) {
  (void)datos;
  const char* ruta = webkit_uri_scheme_request_get_path(peticion);
  char* fichero = g_build_filename(carpeta, ruta, NULL);
  if (strstr(ruta, "..") || !g_file_test(fichero, G_FILE_TEST_IS_REGULAR)) {
    g_free(fichero);
    fichero = g_build_filename(carpeta, "index.html", NULL);
  }
  gchar* contenido = NULL;
  gsize largo = 0;
  GError* error = NULL;
  if (!g_file_get_contents(fichero, &contenido, &largo, &error)) {
    webkit_uri_scheme_request_finish_error(peticion, error);
    g_error_free(error);
    g_free(fichero);
    return;
  }
  GInputStream* flujo = g_memory_input_stream_new_from_data(contenido, (gssize)largo, g_free);
  webkit_uri_scheme_request_finish(peticion, flujo, (gint64)largo, tipo_de(fichero));
  g_object_unref(flujo);
  g_free(fichero);
}

static gint64 cargada_en = -1;

static void al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
  (void)vista;
  (void)datos;
  if (evento != WEBKIT_LOAD_FINISHED || cargada_en >= 0) return;
  cargada_en = g_get_monotonic_time();
  printf("cargada\n");
  fflush(stdout);
}

static void al_cambiar_titulo(WebKitWebView* vista, GParamSpec* propiedad, gpointer datos) {
  (void)propiedad;
  (void)datos;
  if (cargada_en < 0) return;
  const char* titulo = webkit_web_view_get_title(vista);
  printf("titulo %lld %s\n", (long long)((g_get_monotonic_time() - cargada_en) / 1000), titulo ? titulo : "");
  fflush(stdout);
}

static char** urls;
static GtkWidget* vistas[16];
static int n_vistas, abierta = -1;

static gboolean al_fallar_tls(WebKitWebView* vista, char* uri, GTlsCertificate* certificado,
                              GTlsCertificateFlags errores, gpointer datos) {
  (void)errores;
  (void)datos;
  webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(vista), certificado,
                                                        "127.0.0.1");
  webkit_web_view_load_uri(vista, uri);
  return TRUE;
}

/* Opens the next view, as a person opening one product after another: it loads hidden, then shows over the
 * previous one, which is hidden. */
static gboolean abrir_siguiente(gpointer datos) {
  (void)datos;
  if (++abierta == n_vistas) {
    printf("cargadas\n");
    fflush(stdout);
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vistas[abierta]), urls[abierta]);
  return G_SOURCE_REMOVE;
}

static void al_cargar_producto(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
  (void)datos;
  if (evento != WEBKIT_LOAD_FINISHED || g_object_get_data(G_OBJECT(vista), "cargada")) return;
  const char* uri = webkit_web_view_get_uri(vista);
  if (!uri || strncmp(uri, "https://", 8) != 0) return;
  g_object_set_data(G_OBJECT(vista), "cargada", GINT_TO_POINTER(1));
  if (abierta > 0) gtk_widget_set_visible(vistas[abierta - 1], FALSE);
  gtk_widget_set_visible(GTK_WIDGET(vista), TRUE);
  g_timeout_add(300, abrir_siguiente, NULL); /* a few frames drawn before the next one */
}

static void al_activar_vistas(GtkApplication* app, gpointer datos) {
  (void)datos;
  GtkWidget* ventana = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(ventana), "Kestrova");
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1180, 760);
  GtkWidget* capas = gtk_overlay_new();
  GtkWidget* principal = webkit_web_view_new();
  gtk_overlay_set_child(GTK_OVERLAY(capas), principal);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(principal), "<!doctype html><html><body>ventana principal</body></html>",
                            "app://localhost/index.html");
  for (char** u = urls; *u && n_vistas < 16; ++u) {
    GtkWidget* vista = webkit_web_view_new();
    gtk_widget_set_halign(vista, GTK_ALIGN_START);
    gtk_widget_set_valign(vista, GTK_ALIGN_START);
    gtk_widget_set_margin_top(vista, 48);
    gtk_widget_set_size_request(vista, 900, 600);
    gtk_widget_set_visible(vista, FALSE);
    g_signal_connect(vista, "load-failed-with-tls-errors", G_CALLBACK(al_fallar_tls), NULL);
    g_signal_connect(vista, "load-changed", G_CALLBACK(al_cargar_producto), NULL);
    gtk_overlay_add_overlay(GTK_OVERLAY(capas), vista);
    vistas[n_vistas++] = vista;
  }
  gtk_window_set_child(GTK_WINDOW(ventana), capas);
  gtk_window_present(GTK_WINDOW(ventana));
  abrir_siguiente(NULL);
}

static void al_activar(GtkApplication* app, gpointer datos) {
  (void)datos;
  GtkWidget* ventana = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(ventana), "Kestrova");
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1180, 760);
  WebKitWebContext* contexto = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(contexto, "app", al_pedir, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto), "app");
  GtkWidget* vista = webkit_web_view_new();
  g_signal_connect(vista, "load-changed", G_CALLBACK(al_cambiar_carga), NULL);
  g_signal_connect(vista, "notify::title", G_CALLBACK(al_cambiar_titulo), NULL);
  gtk_window_set_child(GTK_WINDOW(ventana), vista);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), "app://localhost/index.html");
  gtk_window_present(GTK_WINDOW(ventana));
}

int main(int argc, char** argv) {
  if (argc < 2 || (!strcmp(argv[1], "--vistas") && argc < 3)) {
    fprintf(stderr, "usage: %s DIST | --vistas URL...\n", argv[0]);
    return 2;
  }
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  if (!strcmp(argv[1], "--vistas")) {
    urls = argv + 2;
    g_signal_connect(app, "activate", G_CALLBACK(al_activar_vistas), NULL);
  } else {
    carpeta = argv[1];
    g_signal_connect(app, "activate", G_CALLBACK(al_activar), NULL);
  }
  char* sin_argumentos[] = {argv[0], NULL};
  int r = g_application_run(G_APPLICATION(app), 1, sin_argumentos);
  g_object_unref(app);
  return r;
}
