 opt inconce
 moveq #3,d0
