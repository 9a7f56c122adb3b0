; options dialect=genpc
{ }
