// The program that compiles the test programs' common headers once
// (tests/CMakeLists.txt); it is never run.
int main()
{
    return 0;
}
