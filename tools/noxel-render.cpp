// noxel-render: a developer tool that runs the show headless and writes what it shows.
int main() { return 0; }
