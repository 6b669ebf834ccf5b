// Process entry: runs the application and returns its exit status.
int main() { return 0; }
