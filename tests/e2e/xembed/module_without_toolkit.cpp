// An XEmbed module as it is on a machine without GTK 3: it needs a library
// (here the stand-in toolkit, built elsewhere and found nowhere at run time)
// that the loader cannot find. Compiled twice: as that library, and as the
// module.
#ifdef TOLVEK_STAND_IN_TOOLKIT
int tolvek_stand_in_toolkit_init() {
  return 3;
}
#else
int tolvek_stand_in_toolkit_init();

extern "C" int tolvek_xembed_create() {
  return tolvek_stand_in_toolkit_init();
}
#endif
