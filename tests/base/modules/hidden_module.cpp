// A library that exports nothing.
namespace {
int hidden = 1;
}
int* hiddenAddress() { return &hidden; }
