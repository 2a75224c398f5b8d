/* The floor that program starts are measured against: a static program
   that does nothing. */
int main(void) { return 0; }
