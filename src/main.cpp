// The server's entry point. Everything it does lives in the core subsystem.
int main() { return 0; }
