/* A module whose resource image is malformed: an entry whose header claims fewer bytes
   than a header takes. */
__asm__(
    "  .section .rodata.talvorin_resources,\"a\",@progbits\n"
    "  .balign 16\n"
    "  .globl TalvorinResources\n"
    "TalvorinResources:\n"
    "  .long 0, 8\n"
    "  .globl TalvorinResourcesEnd\n"
    "TalvorinResourcesEnd:\n"
    "  .previous\n");
