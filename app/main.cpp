// noxel-saver: the screen saver's executable.
int main() { return 0; }
