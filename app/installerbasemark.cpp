// The mark by which okt-pack tells an installer base from any other program
// handed to it as a template. Only this executable carries the whole text;
// the checker puts it together at run time from two halves.
extern "C" {
__attribute__((used)) const char okt_installer_base_mark[] = "okt-installer-base/1";
}
