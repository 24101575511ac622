/* Exports CreateObject but not GetHandlerProperty. */
int CreateObject(const void* classId, const void* interfaceId, void** object) {
    (void)classId;
    (void)interfaceId;
    if (object) *object = 0;
    return (int)0x80004005u;
}
