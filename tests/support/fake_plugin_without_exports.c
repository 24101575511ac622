/* A shared library that loads but is no archive plug-in: it exports neither CreateObject nor
   GetHandlerProperty. */
int quorvix_fake_plugin_marker(void) { return 42; }
