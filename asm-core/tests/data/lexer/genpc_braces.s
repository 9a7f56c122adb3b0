; dialect genpc
{ }
